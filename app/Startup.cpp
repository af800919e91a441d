/*
 * Carries the main window from the choice of its profile through the message loop to its deletion,
 * all in one try block that turns exceptions into a message box.
 */
#include "app/Startup.h"

#include <QApplication>
#include <memory>

#include "app/MainWindow.h"
#include "app/ProfileName.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Program.h"

namespace {

void showError(const std::string& text) {
  platform::MessageBoxRequest box;
  box.title = "PHOVA Thread 1 Exception Error";
  box.text = text;
  box.icon = platform::MessageBoxRequest::Icon::error;
  platform::showMessageBox(box);
}

}  // namespace

// The QApplication must already exist. When an exception ends the block, unwinding has deleted the
// window before the handler shows its box.
int runProgram(const std::vector<std::string>& arguments) {
  try {
    const std::string profileFileName = chooseProfileFileName(arguments, platform::programPath());
    auto mainWindow = std::make_unique<MainWindow>(profileFileName);
    mainWindow->activateWindow();
    mainWindow->setFocus();
    mainWindow->log(std::nullopt, "running main application message loop");
    QApplication::exec();
    mainWindow.reset();
  } catch (const platform::Exception& exception) {
    showError(exception.text());
  } catch (...) {
    showError("Unknown exception.");
  }
  return 0;
}
