#pragma once

#include <QPointer>
#include <map>
#include <string>

#include "app/options/OptionsWindow.h"
#include "tests/window/WindowTest.h"

namespace test {

// The main window of the window tests (debug window open, this folder as
// transfer folder, no connection thread until a test makes one) with the
// help file in the current folder, and the options window it opens.
class OptionsTest : public WindowTest {
 protected:
  void SetUp() override;

  // Chooses Options and waits until the window is shown.
  OptionsWindow& open();
  OptionsWindow& options() const { return *window->optionsWindow; }
  // Presses OK (or Cancel) and waits until the window is gone.
  void ok();
  void cancel();
  bool waitUntilClosed();

  // What a control shows: the current item, the text, or "checked" and
  // "unchecked".
  std::string shown(int id) const;
  // Sets a control as the user would: chooses the item with this text (a
  // camera type as a selection in the list), types the text, or clicks a
  // check box until it shows "checked" or "unchecked".
  void set(int id, const std::string& value);
  bool isEnabled(int id) const;
  bool isShown(int id) const;
  // The control loses the focus.
  void leave(int id);

  void removeHelpFile();

  QPointer<OptionsWindow> opened;
};

// Settings by their profile keys, as text (every saved key but "Queue Size
// Increase", which the options do not edit).
std::string settingOf(const ConnectionSettings& settings, const std::string& key);
void setSetting(ConnectionSettings& settings, const std::string& key, const std::string& value);
std::map<std::string, std::string> settingsByKey(const ConnectionSettings& settings);

}  // namespace test
