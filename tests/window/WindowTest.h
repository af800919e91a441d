#pragma once

#include <QModelIndex>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pictures/ImageRecord.h"
#include "sim/PtyLink.h"
#include "tests/support/LogLines.h"
#include "tests/support/TestCamera.h"
#include "tests/support/WindowFixture.h"

class QMenu;

namespace test {

// The main window with its debug window open (every log line can be read
// back), this folder as transfer folder, and no connection thread until a
// test connects: then a TestCamera is served whose port is the host's end of
// a simulated line. The camera operations answer 1, so the connection comes
// up; automatic requests after connecting are off.
class WindowTest : public WindowFixture {
 protected:
  void SetUp() override;
  // Lets a blocked camera operation go, so the connection thread can end.
  void TearDown() override;

  // Waits until the port finder has switched the menu on.
  void waitUntilReady();
  // Connects the test camera, which lists that many pictures, and waits until
  // the queue is idle and the records are shown.
  TestCamera& connect(int pictures);
  // Records shown without a camera.
  void addRecords(int count);
  int rowCount() const;
  std::shared_ptr<ImageRecord> record(int row) const;
  QModelIndex index(int row, int column = 0) const;
  void selectRows(std::initializer_list<int> rows);
  // The camera calls whose text starts with prefix, in order.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  // The pop-up menu that is open, if any.
  QMenu* popUpMenu() const;
  // Closes every open pop-up menu and lets the closed ones go.
  void closePopUps();

  sim::PtyLink line;
  std::shared_ptr<TestCamera::Script> script = std::make_shared<TestCamera::Script>();
};

}  // namespace test
