/*
 * Checks that the options window and the connection settings agree in both directions. One table
 * stores a setting, opens the window, compares what the control shows and expects OK to write it
 * back; the other sets a control first and looks at the setting after OK. Single tests cover the
 * picture number, long texts, texts with odd bytes, and Cancel. Settings are prepared through
 * changeSettings before open(), because the controls are filled on opening, and final results are
 * compared after ok() or cancel(), which wait until the window is gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/options/OptionsCanvas.h"
#include "tests/options/OptionsTest.h"

namespace test {
namespace {

namespace c = optionsCanvas;

// One row of the table: value is stored under key, and the control must then show the text in
// shown. The two texts often differ: "Timeout" 20 shows as "20 seconds", and "Control Mode DTR" 2
// shows as "handshake".
struct RoundTrip {
  // Ends up in the test's name through the generator after the table, so it must be unique there
  // and consist of letters and digits.
  const char* name;
  const char* key;
  std::string value;  // "<dir>" stands for the test's folder
  int control;
  // May hold "<dir>" as well; both texts go through replaced() before they are used.
  std::string shown;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RoundTrip. A failing row is then reported by its name instead of a dump of its bytes.
void PrintTo(const RoundTrip& trip, std::ostream* out) { *out << trip.name; }

class RoundTripTest : public OptionsTest, public testing::WithParamInterface<RoundTrip> {
 protected:
  // Works on a copy, since the row is const and the test's folder is known only at run time. The
  // first "<dir>" is replaced; a text without one comes back unchanged.
  std::string replaced(std::string text) const {
    if (const auto at = text.find("<dir>"); at != std::string::npos) {
      // 5 is the length of "<dir>", so the marker goes and any text around it stays.
      text.replace(at, 5, path(""));
    }
    return text;
  }
};

// A setting fills its control; OK reads the control back into the setting,
// even after something else has changed the setting meanwhile.
TEST_P(RoundTripTest, SettingShowsInItsControlAndReadsBack) {
  const RoundTrip& trip = GetParam();
  const std::string value = replaced(trip.value);
  changeSettings([&](ConnectionSettings& s) { setSetting(s, trip.key, value); });
  open();
  EXPECT_EQ(shown(trip.control), replaced(trip.shown));

  // Picks a value that differs from the row's own and still suits the setting. "0" and "1" swap,
  // so that a flag stays a flag; other numbers grow by one, "9600" to "9601"; a text gets an "x",
  // "beep" to "beepx". The tests for "0" and "1" must come before the digit test, which would turn
  // "1" into "2". The camera type keeps its value, so its rows check the plain round trip. The
  // cast is needed because isdigit is undefined for negative char values.
  const std::string other = std::string(trip.key) == "Camera Type" ? value
                            : value == "0"                         ? "1"
                            : value == "1"                         ? "0"
                            : std::isdigit(static_cast<unsigned char>(value[0]))
                                ? std::to_string(std::stoll(value) + 1)
                                : value + "x";
  // The window is still open here and its control holds the first value. If OK skipped the
  // control, the setting would keep the changed value and the comparison at the end would fail.
  changeSettings([&](ConnectionSettings& s) { setSetting(s, trip.key, other); });
  ok();
  // Compares with the value stored first, not with the one put in while the window was open.
  EXPECT_EQ(settingOf(*window->settings, trip.key), value);
}

// Lists are covered by several of their items, often including the ends, and check boxes mostly by
// one state. Stored numbers follow the setting and not the wording: "Extended Buffer" has 0 for
// auto-detect, 1 for enable and 2 for disable. A new row needs a profile key that setSetting and
// settingOf know, and the exact text the control shows.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, RoundTripTest,
    testing::Values(
        RoundTrip{"TypeDefault", "Camera Type", "6", c::cameraType, "Kodak DC210"},
        RoundTrip{"TypeFirst", "Camera Type", "0", c::cameraType, "Agfa ePhoto"},
        RoundTrip{"TypeLast", "Camera Type", "18", c::cameraType, "Toshiba PDR-2"},
        RoundTrip{"AdvancedPortOn", "Advanced COM Port", "1", c::advancedCOMPort, "checked"},
        RoundTrip{"AdvancedPortOff", "Advanced COM Port", "0", c::advancedCOMPort, "unchecked"},
        RoundTrip{"Port3", "COM Port", "3", c::comPort, "COM3"},
        RoundTrip{"Port9", "COM Port", "9", c::comPort, "COM9"},
        RoundTrip{"PortName", "Advanced COM Port Name", "/dev/ttyUSB0", c::advancedCOMPortName,
                  "/dev/ttyUSB0"},
        RoundTrip{"Baud9600", "BAUD Rate", "9600", c::baudRate, "9600"},
        RoundTrip{"Baud19200", "BAUD Rate", "19200", c::baudRate, "19200"},
        RoundTrip{"Baud38400", "BAUD Rate", "38400", c::baudRate, "38400"},
        RoundTrip{"Baud57600", "BAUD Rate", "57600", c::baudRate, "57600"},
        RoundTrip{"Baud115200", "BAUD Rate", "115200", c::baudRate, "115200"},
        RoundTrip{"Baud230400", "BAUD Rate", "230400", c::baudRate, "230400"},
        RoundTrip{"BuffersDetect", "Extended Buffer", "0", c::extendedBuffer, "auto-detect"},
        RoundTrip{"BuffersOn", "Extended Buffer", "1", c::extendedBuffer, "enable buffers"},
        RoundTrip{"BuffersOff", "Extended Buffer", "2", c::extendedBuffer, "disable buffers"},
        RoundTrip{"Timeout1", "Timeout", "1", c::timeout, "1 second"},
        RoundTrip{"Timeout2", "Timeout", "2", c::timeout, "2 seconds"},
        RoundTrip{"Timeout20", "Timeout", "20", c::timeout, "20 seconds"},
        RoundTrip{"Pause0", "Pause Between Commands", "0", c::pauseBetweenCommands, "0 msecs"},
        RoundTrip{"Pause150", "Pause Between Commands", "150", c::pauseBetweenCommands,
                  "150 msecs"},
        RoundTrip{"Pause2000", "Pause Between Commands", "2000", c::pauseBetweenCommands,
                  "2000 msecs"},
        RoundTrip{"BaudPause0", "Pause After Baud Change", "0", c::pauseAfterBaudChange, "0 msecs"},
        RoundTrip{"BaudPause200", "Pause After Baud Change", "200", c::pauseAfterBaudChange,
                  "200 msecs"},
        RoundTrip{"BaudPause1000", "Pause After Baud Change", "1000", c::pauseAfterBaudChange,
                  "1000 msecs"},
        RoundTrip{"RetryOff", "Retry Partial Transfers", "0", c::retryPartialTransfers, "disabled"},
        RoundTrip{"RetryOn", "Retry Partial Transfers", "1", c::retryPartialTransfers, "enabled"},
        RoundTrip{"IgnoreCard", "Ignore Memory Card", "1", c::ignoreMemoryCard, "checked"},
        RoundTrip{"NoConversion", "Convert KDG to JPG", "0", c::convertKDGtoJPG, "unchecked"},
        RoundTrip{"RawPath", "Use Raw Path", "1", c::useRawPath, "checked"},
        RoundTrip{"NoNumbering", "Remember Numbering", "0", c::rememberNumbering, "unchecked"},
        RoundTrip{"AlternateStart", "Alternate Startup", "1", c::alternateStartup, "checked"},
        RoundTrip{"NoThumbnailFiles", "Keep Thumbnails", "0", c::keepThumbnails, "unchecked"},
        RoundTrip{"NoBreak", "Ignore BREAK", "1", c::ignoreBREAK, "checked"},
        RoundTrip{"DtrDisable", "Control Mode DTR", "0", c::controlModeDTR, "disable"},
        RoundTrip{"DtrEnable", "Control Mode DTR", "1", c::controlModeDTR, "enable"},
        RoundTrip{"DtrHandshake", "Control Mode DTR", "2", c::controlModeDTR, "handshake"},
        RoundTrip{"RtsDisable", "Control Mode RTS", "0", c::controlModeRTS, "disable"},
        RoundTrip{"RtsHandshake", "Control Mode RTS", "2", c::controlModeRTS, "handshake"},
        RoundTrip{"RtsToggle", "Control Mode RTS", "3", c::controlModeRTS, "toggle"},
        RoundTrip{"Cts", "Enable CTS", "1", c::enableCTS, "checked"},
        RoundTrip{"Dsr", "Enable DSR", "1", c::enableDSR, "checked"},
        RoundTrip{"Dcd", "Enable DCD", "1", c::enableDCD, "checked"},
        RoundTrip{"InputDsr", "Input DSR", "1", c::inputDSR, "checked"},
        RoundTrip{"Xon", "Transmit Flow Control", "1", c::transmitFlowControl, "checked"},
        RoundTrip{"Xoff", "Receive Flow Control", "1", c::receiveFlowControl, "checked"},
        RoundTrip{"Directory", "Directory", "<dir>", c::directory, "<dir>"},
        RoundTrip{"KeepFailed", "Delete Failed Transfers", "0", c::deleteFailedTransfers,
                  "unchecked"},
        RoundTrip{"Priority", "Use Highest Priority", "1", c::useHighestPriority, "checked"},
        RoundTrip{"AutoConnect", "Automatically Connect", "1", c::automaticallyConnect, "checked"},
        RoundTrip{"Thumbnails", "Auto Download Thumbnails", "1", c::autoDownloadThumbnails,
                  "checked"},
        RoundTrip{"NoGrey", "Auto Download 4-bit Thumbnails", "0", c::autoDownload4bitThumbnails,
                  "unchecked"},
        RoundTrip{"NoColour", "Auto Download 24-bit Thumbnails", "0",
                  c::autoDownload24bitThumbnails, "unchecked"},
        RoundTrip{"AutoTransfer", "Auto Transfer Images", "1", c::autoTransferImages, "checked"},
        RoundTrip{"KeepDuplicates", "Overwrite Duplicates", "0", c::overwriteDuplicates,
                  "unchecked"},
        RoundTrip{"KeepOnCamera", "Delete After Transfer", "0", c::deleteAfterTransfer,
                  "unchecked"},
        RoundTrip{"ConnectScript", "Script After Connecting", "1", c::scriptAfterConnecting,
                  "checked"},
        RoundTrip{"ConnectScriptFg", "Script After Connecting Fg", "1", c::scriptAfterConnectingFg,
                  "checked"},
        RoundTrip{"ConnectScriptName", "Script After Connecting Name", "notify-send %i",
                  c::scriptAfterConnectingName, "notify-send %i"},
        RoundTrip{"TransferScript", "Script After Transfer", "1", c::scriptAfterTransfer,
                  "checked"},
        RoundTrip{"TransferScriptFg", "Script After Transfer Fg", "1", c::scriptAfterTransferFg,
                  "checked"},
        RoundTrip{"TransferScriptName", "Script After Transfer Name", "cp %s '/media/my backup'",
                  c::scriptAfterTransferName, "cp %s '/media/my backup'"},
        RoundTrip{"DeleteScript", "Script After Delete", "1", c::scriptAfterDelete, "checked"},
        RoundTrip{"DeleteScriptFg", "Script After Delete Fg", "1", c::scriptAfterDeleteFg,
                  "checked"},
        RoundTrip{"DeleteScriptName", "Script After Delete Name", "rm -f %s.xmp",
                  c::scriptAfterDeleteName, "rm -f %s.xmp"},
        RoundTrip{"EmptyScript", "Script No More Images", "1", c::scriptNoMoreImages, "checked"},
        RoundTrip{"EmptyScriptFg", "Script No More Images Fg", "1", c::scriptNoMoreImagesFg,
                  "checked"},
        RoundTrip{"EmptyScriptName", "Script No More Images Name", "beep",
                  c::scriptNoMoreImagesName, "beep"},
        RoundTrip{"DisconnectScript", "Script Disconnect", "1", c::scriptDisconnect, "checked"},
        RoundTrip{"DisconnectScriptFg", "Script Disconnect Fg", "1", c::scriptDisconnectFg,
                  "checked"},
        RoundTrip{"DisconnectScriptName", "Script Disconnect Name", "eject /dev/sr0",
                  c::scriptDisconnectName, "eject /dev/sr0"}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// One row for the opposite direction: choose is set in the control, and stored is the setting's
// text after OK.
struct Choice {
  const char* name;
  int control;
  std::string choose;
  const char* key;
  std::string stored;
};

// Same purpose as the overload for RoundTrip: failure messages carry the row's name.
void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

// Needs no helper of its own, as no row depends on the test's folder.
class ChoiceTest : public OptionsTest, public testing::WithParamInterface<Choice> {};

// Starts from the settings the fixture leaves and changes one control, so the stored value has to
// come from that choice.
TEST_P(ChoiceTest, OkStoresWhatTheControlShows) {
  const Choice& choice = GetParam();
  open();
  set(choice.control, choice.choose);
  ok();
  // Settings are compared as text, so a number appears without padding or unit: "700 msecs" must
  // come back as "700".
  EXPECT_EQ(settingOf(*window->settings, choice.key), choice.stored);
}

// The rows pair the wording of an item with the number behind it, such as "toggle" with 3 or
// "Kodak DC215" with 7. "Numbering" types into a text field instead, and its 42 must be stored
// without leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Items, ChoiceTest,
    testing::Values(
        Choice{"LastTimeout", c::timeout, "20 seconds", "Timeout", "20"},
        Choice{"OneSecond", c::timeout, "1 second", "Timeout", "1"},
        Choice{"Pause150", c::pauseBetweenCommands, "150 msecs", "Pause Between Commands", "150"},
        Choice{"BaudPause", c::pauseAfterBaudChange, "700 msecs", "Pause After Baud Change", "700"},
        Choice{"LastPort", c::comPort, "COM9", "COM Port", "9"},
        Choice{"Speed", c::baudRate, "230400", "BAUD Rate", "230400"},
        Choice{"BuffersOff", c::extendedBuffer, "disable buffers", "Extended Buffer", "2"},
        Choice{"RtsToggle", c::controlModeRTS, "toggle", "Control Mode RTS", "3"},
        Choice{"DtrHandshake", c::controlModeDTR, "handshake", "Control Mode DTR", "2"},
        Choice{"RetryOff", c::retryPartialTransfers, "disabled", "Retry Partial Transfers", "0"},
        Choice{"Numbering", c::numberingResumesAt, "42", "Numbering Resumes At", "42"},
        Choice{"ServedType", c::cameraType, "Kodak DC215", "Camera Type", "7"}),
    [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });

// Zeros are for display. Reading "000042" back must give the decimal 42; taken as octal it would
// become 34.
TEST_F(OptionsTest, TheNumberingShowsWithSixDigits) {
  changeSettings([](ConnectionSettings& s) { s.numberingResumesAt = 42; });
  open();
  EXPECT_EQ(shown(c::numberingResumesAt), "000042");
  ok();
  EXPECT_EQ(window->settings.numberingResumesAt(), 42);
}

// The connection thread names pictures after the numbering while the window
// is open; OK must not hand out those numbers again.
TEST_F(OptionsTest, AnUntouchedNumberKeepsWhatTheConnectionTookMeanwhile) {
  changeSettings([](ConnectionSettings& s) {
    s.rememberNumbering = 1;
    s.numberingResumesAt = 10;
  });
  // The field is filled with 10 at this point and is not touched afterwards.
  open();
  EXPECT_EQ(window->settings.takePictureNumber(), 10u);
  EXPECT_EQ(window->settings.takePictureNumber(), 11u);
  ok();
  // Two numbers were taken, 10 and 11, so the next is 12. Had OK written the field's 10 back, the
  // next two pictures would get numbers already used.
  EXPECT_EQ(window->settings.numberingResumesAt(), 12);

  // The second round shows the other half of the rule: a number the user typed wins. Taking 12
  // moves the setting on to 13, yet OK must store 500.
  open();
  EXPECT_EQ(shown(c::numberingResumesAt), "000012");
  EXPECT_EQ(window->settings.takePictureNumber(), 12u);
  set(c::numberingResumesAt, "500");
  ok();
  EXPECT_EQ(window->settings.numberingResumesAt(), 500);
}

// Text fields hold at least 80 characters, and never cut a stored text.
TEST_F(OptionsTest, LongTextsSurviveUnchanged) {
  // The folder name alone has 120 characters and the script 14 + 150 = 164, both beyond the 80
  // characters a field accepts from typing.
  const std::string longFolder = path(std::string(120, 'd') + "/");
  const std::string longScript = "/usr/bin/true " + std::string(150, 'a');
  changeSettings([&](ConnectionSettings& s) {
    s.directory = longFolder;
    s.scriptAfterTransferName = longScript;
  });
  open();
  // Checks the display before OK, so a text cut while filling is told apart from one cut while
  // reading back.
  EXPECT_EQ(shown(c::directory), longFolder);
  ok();
  EXPECT_EQ(window->settings->directory, longFolder);
  EXPECT_EQ(window->settings->scriptAfterTransferName, longScript);
  EXPECT_TRUE(boxes.empty());
}

// The counterpart to the long stored texts: here the limit applies, because the text is typed. Of
// 100 characters the first 80 stay and the rest is dropped.
TEST_F(OptionsTest, ATextFieldTakesEightyCharactersTyped) {
  open();
  set(c::scriptAfterDeleteName, std::string(100, 'x'));
  EXPECT_EQ(shown(c::scriptAfterDeleteName), std::string(80, 'x'));
}

// A text that a field cannot show as it is keeps its bytes when left alone.
TEST_F(OptionsTest, ABytewiseTextLeftAloneKeepsItsBytes) {
  // The byte E9 followed by "t" is not valid UTF-8, so decoding it as such and encoding it again
  // would give other bytes. The escape ends before "t" because that is no hexadecimal digit; a
  // letter from a to f there would become part of it.
  const std::string latin1 = "run \xE9t\xE9";
  changeSettings([&](ConnectionSettings& s) { s.scriptDisconnectName = latin1; });
  open();
  ok();
  // Equal bytes mean that OK left the stored text alone instead of writing back what the field
  // displays.
  EXPECT_EQ(window->settings->scriptDisconnectName, latin1);
}

// Touches a list, a text field, check boxes in both directions and the camera type. Choosing a
// type also returns the serial controls to their defaults, so controls the test does not name may
// change as well.
TEST_F(OptionsTest, CancelChangesNothing) {
  // The map holds its own strings and so remains a picture of the state before the window opened.
  const auto before = settingsByKey(*window->settings);
  open();
  set(c::baudRate, "115200");
  set(c::directory, path("elsewhere/"));
  set(c::deleteAfterTransfer, "unchecked");
  set(c::scriptAfterConnecting, "checked");
  set(c::cameraType, "Kodak DC200");
  cancel();
  EXPECT_EQ(settingsByKey(*window->settings), before);
  // Cancel must leave the profile alone too: the window's section does not even come into being.
  EXPECT_FALSE(window->profile.containsApplication(OptionsWindow::application));
  // The main window must not keep a pointer to the closed window.
  EXPECT_EQ(window->optionsWindow, nullptr);
}

}  // namespace
}  // namespace test
