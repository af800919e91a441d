/*
 * Checks what OK in the options window does to the connection thread when the camera type is kept,
 * changed, or changed during a connection. The tests without a connection start a thread, wait for
 * its driver and log a marker line before they open the options, so that later checks look only at
 * what follows the marker. A new type must bring the old thread down and a new one up in a fixed
 * order of log lines. During a connection a message box appears instead, and the driver stays.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/options/OptionsCanvas.h"
#include "camera/CameraThread.h"
#include "tests/options/OptionsTest.h"
#include "tests/support/Wait.h"

namespace test {
namespace {

namespace c = optionsCanvas;

// Null stands for both no thread and a thread whose camera is not there yet, so the tests can poll
// this after a restart.
Camera* driverOf(const MainWindow& window) {
  return window.cameraThread ? window.cameraThread->camera() : nullptr;
}

TEST_F(OptionsTest, AnUnchangedTypeLeavesTheConnectionThreadAlone) {
  restartCameraThread();
  // Without a driver at this point, the comparison after OK could match null with null and prove
  // nothing.
  ASSERT_TRUE(waitFor([&] { return driverOf(*window) != nullptr; }));
  Camera* driver = driverOf(*window);
  // Separates the lines logged by the restart above from those caused by the options window.
  window->log(std::nullopt, "-- options");
  open();
  set(c::baudRate, "19200");
  ok();
  // A new driver could by chance get the old one's address, so the log is also searched for the
  // end of a thread.
  EXPECT_EQ(driverOf(*window), driver);
  EXPECT_EQ(occurrences(after(lines(), "-- options"), "=> destructing camera connection thread"),
            0);
  EXPECT_EQ(window->settings->baudRate, 19200);
}

struct TypeChange {
  const char* name;
  std::string type;
  std::vector<std::string> lines;  // logged after OK, in this order
};

void PrintTo(const TypeChange& change, std::ostream* out) { *out << change.name; }

// WithParamInterface adds just the parameter, because OptionsTest already brings in testing::Test
// and TestWithParam would add it a second time.
class TypeChangeTest : public OptionsTest, public testing::WithParamInterface<TypeChange> {};

// The old thread and its driver are gone before the new thread starts, and
// the new one serves the new type.
TEST_P(TypeChangeTest, ANewTypeReplacesTheConnectionThread) {
  const TypeChange& change = GetParam();
  restartCameraThread();
  ASSERT_TRUE(waitFor([&] { return driverOf(*window) != nullptr; }));
  window->log(std::nullopt, "-- options");
  open();
  set(c::cameraType, change.type);
  set(c::timeout, "5 seconds");
  ok();
  EXPECT_EQ(window->settings->cameraType, *cameraTypeNamed(change.type));
  EXPECT_EQ(window->settings->timeout, 5);
  // The expected lines end with the start of the new thread's message loop, which may come after
  // ok() has returned, so the log is polled.
  EXPECT_TRUE(waitFor([&] { return inOrder(after(fileLines(), "-- options"), change.lines); }))
      << testing::PrintToString(fileLines());
  // The new driver is not compared with the old pointer, since the freed address may be used
  // again.
  EXPECT_TRUE(waitFor([&] { return driverOf(*window) != nullptr; }));
  EXPECT_TRUE(window->isVisible());
}

// Both cases expect the same order: the old window and thread are gone before "starting new
// thread" appears. They differ in the line naming the type, where a DC215 is logged under the name
// of its family.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeChangeTest,
    testing::Values(TypeChange{"ServedModel",
                               "Kodak DC215",
                               {"=> closing the camera connection object window",
                                "=> destructing camera connection object window",
                                "=> destructing camera connection thread",
                                "starting new thread for the camera connection",
                                "-> camera connection thread created",
                                "-> selected camera type is DC200/DC210/DC215",
                                "-> running connection thread message loop"}},
                    TypeChange{"ModelOfAnotherFamily",
                               "Digita",
                               {"=> closing the camera connection object window",
                                "=> destructing camera connection object window",
                                "=> destructing camera connection thread",
                                "starting new thread for the camera connection",
                                "-> camera connection thread created",
                                "-> selected camera type is \"Digita\"",
                                "-> running connection thread message loop"}}),
    [](const testing::TestParamInfo<TypeChange>& info) { return info.param.name; });

// While connected the type stays, and everything else is still taken.
TEST_F(OptionsTest, WhileConnectedTheTypeStaysAndTheRestApplies) {
  TestCamera& camera = connect(0);
  // The folder has to exist, or the change of the working directory checked below could not
  // succeed.
  std::filesystem::create_directories(path("pics"));
  open();
  // Taken before OK, and as a plain address, because it is only compared with the box's owner and
  // not used to reach the window.
  const void* notebook = &options();
  set(c::cameraType, "Kodak DC240");
  set(c::directory, path("pics/"));
  set(c::deleteAfterTransfer, "unchecked");
  ok();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The camera type will not be changed since a connection has already been "
            "established!");
  EXPECT_EQ(boxes[0].title, "");
  EXPECT_EQ(boxes[0].icon, platform::MessageBoxRequest::Icon::information);
  EXPECT_EQ(boxes[0].buttons, platform::MessageBoxRequest::Buttons::ok);
  EXPECT_EQ(static_cast<const void*>(boxes[0].owner), notebook);

  // The refused type leaves the old number in the settings, while the directory and the check box
  // changed in the same OK are stored.
  EXPECT_EQ(window->settings->cameraType, 6);
  EXPECT_EQ(window->settings->directory, path("pics/"));
  EXPECT_EQ(window->settings->deleteAfterTransfer, 0);
  // The setting keeps the slash at its end; the working directory is reported without one.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(path("pics")));
  EXPECT_EQ(driverOf(*window), &camera);
  EXPECT_TRUE(camera.isConnected());
}

}  // namespace
}  // namespace test
