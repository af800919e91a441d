/*
 * Set-up and helpers shared by the window tests. SetUp writes a known profile, starts the window
 * and then points its settings at the test's own directory and serial line. connect() puts a
 * scripted camera on that line, while addRecords() fills the list without one. Changes reach the
 * window and its list with some delay, so the helpers that cause them wait for the visible result
 * before returning.
 */
#include "tests/window/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "app/ImageContainer.h"
#include "app/ImageModel.h"
#include "app/MenuTable.h"
#include "camera/CameraThread.h"
#include "tests/support/Wait.h"

namespace test {

void WindowTest::SetUp() {
  WindowFixture::SetUp();
  writeKnownProfile(1);
  start();
  changeSettings([this](ConnectionSettings& settings) {
    settings.directory = path("");
    settings.pauseAfterBaudChange = 0;
    settings.advancedCOMPort = 1;
    settings.advancedCOMPortName = line.devicePath();
    settings.timeout = 1;
    // With both automatic actions off, connecting does not fetch thumbnails or images by itself,
    // and the requests left are those a test makes.
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 0;
  });
}

void WindowTest::TearDown() {
  // A script still blocked in a call could hold up the connection thread, so it is released before
  // the window is taken down.
  script->release();
  WindowFixture::TearDown();
}

void WindowTest::waitUntilReady() {
  ASSERT_TRUE(waitFor([&] { return window->menuItem(menuTable::about)->isEnabled(); }));
}

TestCamera& WindowTest::connect(int pictures) {
  // The count has to be set before the camera is served, because connecting reads it.
  script->pictures = pictures;
  TestCamera& camera = serveTestCamera(script);
  camera.queueRequest(Camera::requestConnect, 0);
  // These conditions become true at different moments, so all are awaited together. EXPECT is used
  // because ASSERT needs a function returning void.
  EXPECT_TRUE(waitFor([&] {
    return camera.isConnected() && window->pendingCount() == 0 && rowCount() == pictures &&
           window->menuItem(menuTable::disconnect)->isEnabled();
  }));
  return camera;
}

void WindowTest::addRecords(int count) {
  // Counting from the present rows lets a test add records more than once; the names start again
  // at PICT0.JPG on each call.
  const int before = rowCount();
  for (int i = 0; i < count; ++i) {
    window->imageStore.add(std::make_shared<ImageRecord>(
        "\\DCIM", "PICT" + std::to_string(i) + ".JPG", 1000, 0x2A21, 0x6000, true, false));
  }
  ASSERT_TRUE(waitFor([&] { return rowCount() == before + count; }));
}

int WindowTest::rowCount() const { return window->container->imageModel().rowCount(); }

std::shared_ptr<ImageRecord> WindowTest::record(int row) const {
  return window->container->imageModel().record(row);
}

QModelIndex WindowTest::index(int row, int column) const {
  return window->container->imageModel().index(row, column);
}

void WindowTest::selectRows(std::initializer_list<int> rows) {
  // Clearing first makes the given rows the whole selection; an empty list leaves nothing
  // selected.
  window->container->clearSelection();
  for (const int row : rows) {
    window->container->selectionModel()->select(
        index(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

std::vector<std::string> WindowTest::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> result;
  for (const auto& call : script->calls()) {
    if (call.starts_with(prefix)) result.push_back(call);
  }
  return result;
}

QMenu* WindowTest::popUpMenu() const {
  for (QMenu* menu : window->container->findChildren<QMenu*>("popUpMenu")) {
    // Closed menus may still exist as children, so the name alone is not enough to find the open
    // one.
    if (menu->isVisible()) return menu;
  }
  return nullptr;
}

void WindowTest::closePopUps() {
  // Closing one popup can bring another to the top, so the active one is asked for again until
  // none is left.
  for (QWidget* popup = QApplication::activePopupWidget(); popup;
       popup = QApplication::activePopupWidget()) {
    popup->close();
  }
  // Carries out pending deferred deletions now, so menus that delete themselves on closing are
  // gone when this returns.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace test
