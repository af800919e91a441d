/*
 * Checks how the controls of the options window act on each other while it is open. The camera
 * type decides which of twelve controls are enabled; check boxes govern the picture number, the
 * thumbnail kinds, the port or device name and the script fields; a new type or the reset button
 * restores the serial line. Tests store a starting state, open the window, operate a control and
 * look at its neighbours, and some press OK to see what is stored. Rules that hold for many types,
 * scripts or ways of resetting run from tables.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <string>

#include "app/options/OptionsCanvas.h"
#include "tests/options/OptionsTest.h"

namespace test {
namespace {

namespace c = optionsCanvas;

// The controls the camera type enables or disables, in the order of the
// state strings below ('x' enabled, '.' disabled).
constexpr std::array<int, 12> typeControls{c::ignoreMemoryCard,
                                           c::convertKDGtoJPG,
                                           c::useRawPath,
                                           c::rememberNumbering,
                                           c::alternateStartup,
                                           c::keepThumbnails,
                                           c::nextNumberLabel,
                                           c::numberingResumesAt,
                                           c::autoDownloadThumbnails,
                                           c::autoDownload4bitThumbnails,
                                           c::autoDownload24bitThumbnails,
                                           c::deleteAfterTransfer};

// Expected states for one camera type, one character per entry of typeControls and in the same
// order. Adding or moving an entry there means changing every string in the table.
struct TypeRule {
  const char* name;
  std::string type;
  // With "auto download thumbnails" checked, and unchecked; "remember last
  // image number" is checked in both.
  std::string withThumbnails;
  // Differs from withThumbnails at most in the tenth and eleventh characters, the two thumbnail
  // kinds, which are disabled while the automatic download is off.
  std::string withoutThumbnails;
};

// Lets GoogleTest report a failing row by its name instead of its bytes.
void PrintTo(const TypeRule& rule, std::ostream* out) { *out << rule.name; }

class TypeRuleTest : public OptionsTest, public testing::WithParamInterface<TypeRule> {
 protected:
  // Builds the text that is compared with a TypeRule, so a mismatch shows at once which position
  // is wrong.
  std::string states() const {
    std::string result;
    for (const int id : typeControls) result += isEnabled(id) ? 'x' : '.';
    return result;
  }
  // Records the check marks in the same order. For an id whose control is not a check box, such as
  // the number field, control<QCheckBox> gives null and no character is added, so this text is
  // shorter than the one from states().
  std::string checks() const {
    std::string result;
    for (const int id : typeControls) {
      if (auto* box = options().control<QCheckBox>(id)) result += box->isChecked() ? 'v' : '-';
    }
    return result;
  }
};

// Covers the filling of the window: the type comes from the settings and nobody chooses it. Both
// passes run in one test, and the trace tells which of them failed.
TEST_P(TypeRuleTest, TheStoredTypeEnablesItsFamilysControls) {
  const TypeRule& rule = GetParam();
  for (const bool thumbnails : {true, false}) {
    SCOPED_TRACE(thumbnails ? "thumbnails" : "no thumbnails");
    changeSettings([&](ConnectionSettings& s) {
      // cameraTypeNamed gives an optional result that is dereferenced unchecked, so the names in
      // the table must match known types exactly.
      s.cameraType = *cameraTypeNamed(rule.type);
      s.autoDownloadThumbnails = thumbnails;
      // Without this mark the number field and its label would be disabled for the types that
      // offer them, and the strings would not fit.
      s.rememberNumbering = 1;
    });
    open();
    EXPECT_EQ(states(), thumbnails ? rule.withThumbnails : rule.withoutThumbnails);
    // Closes the window so that the second pass opens a new one, filled from the changed settings.
    cancel();
  }
}

// Choosing a type applies the same rule and leaves every check mark alone.
TEST_P(TypeRuleTest, AChosenTypeEnablesItsFamilysControls) {
  const TypeRule& rule = GetParam();
  // The starting type is fixed at 0 so that the states seen later come from the choice. Both marks
  // are set, which is why withThumbnails is the string to expect.
  changeSettings([](ConnectionSettings& s) {
    s.autoDownloadThumbnails = 1;
    s.rememberNumbering = 1;
    s.cameraType = 0;
  });
  open();
  // Taken before the choice. A type may disable a box but must not clear it, so the same text is
  // expected afterwards.
  const std::string marks = checks();
  set(c::cameraType, rule.type);
  EXPECT_EQ(states(), rule.withThumbnails);
  EXPECT_EQ(checks(), marks);
}

// Reading a row: "x.......x.x." for the Kodak DC25 enables the first entry, ignore memory card,
// the ninth, automatic thumbnails, and the eleventh, 24-bit thumbnails. Without automatic
// thumbnails the eleventh turns into a dot. The Kodak DC120 has the same string twice, because it
// offers no thumbnail controls at all.
INSTANTIATE_TEST_SUITE_P(
    EveryModel, TypeRuleTest,
    testing::Values(
        // 1221 1222 1223 1227 1225 1224 1228 1229 1233 1234 1235 1238
        TypeRule{"AgfaEPhoto", "Agfa ePhoto", "...xxxxxx.xx", "...xxxxxx..x"},
        TypeRule{"Digita", "Digita", "........x.xx", "........x..x"},
        TypeRule{"EpsonPhotoPC", "Epson PhotoPC", "...xxxxxx.xx", "...xxxxxx..x"},
        TypeRule{"KodakDC25", "Kodak DC25", "x.......x.x.", "x.......x..."},
        TypeRule{"KodakDC120", "Kodak DC120", "xx..........", "xx.........."},
        TypeRule{"KodakDC200", "Kodak DC200", "........xxxx", "........x..x"},
        TypeRule{"KodakDC210", "Kodak DC210", "........xxxx", "........x..x"},
        TypeRule{"KodakDC215", "Kodak DC215", "........xxxx", "........x..x"},
        TypeRule{"KodakDC220", "Kodak DC220", "........x.xx", "........x..x"},
        TypeRule{"KodakDC240", "Kodak DC240", "..x.....x.xx", "..x.....x..x"},
        TypeRule{"KodakDC260", "Kodak DC260", "........x.xx", "........x..x"},
        TypeRule{"KodakDC265", "Kodak DC265", "........x.xx", "........x..x"},
        TypeRule{"KodakDC280", "Kodak DC280", "..x.....x.xx", "..x.....x..x"},
        TypeRule{"MinoltaDimage", "Minolta Dimage", "........x.xx", "........x..x"},
        TypeRule{"NikonCoolPix", "Nikon CoolPix", "...xxxxxx.xx", "...xxxxxx..x"},
        TypeRule{"Olympus", "Olympus", "...xxxxxx.xx", "...xxxxxx..x"},
        TypeRule{"SanyoVPC", "Sanyo VPC/DSC", "...xxxxxx.xx", "...xxxxxx..x"},
        TypeRule{"SierraSD640", "Sierra SD640", "...xxxxxx.xx", "...xxxxxx..x"},
        TypeRule{"ToshibaPDR2", "Toshiba PDR-2", "...xxxxxx.xx", "...xxxxxx..x"}),
    [](const testing::TestParamInfo<TypeRule>& info) { return info.param.name; });

// None of these controls is in typeControls. The four types have four different state strings, and
// the window stays open between them, so a control disabled by one type and not enabled again
// would be noticed too.
TEST_F(OptionsTest, EveryOtherControlStaysEnabledWhateverTheType) {
  const int always[] = {c::ignoreBREAK,        c::useHighestPriority,   c::automaticallyConnect,
                        c::autoTransferImages, c::overwriteDuplicates,  c::directory,
                        c::baudRate,           c::controlModeDTR,       c::enableCTS,
                        c::resetSerialLine,    c::deleteFailedTransfers};
  open();
  for (const std::string type : {"Kodak DC120", "Olympus", "Digita", "Kodak DC25"}) {
    set(c::cameraType, type);
    for (const int id : always) EXPECT_TRUE(isEnabled(id)) << type << " " << id;
  }
}

// Olympus is one of the types whose row enables the number field and its label. Going off, on and
// off again checks both directions, whatever the box showed at first.
TEST_F(OptionsTest, TheNumberFollowsItsBoxForProjectOCameras) {
  changeSettings([](ConnectionSettings& s) { s.cameraType = *cameraTypeNamed("Olympus"); });
  open();
  // mark is a std::string so that == compares characters; with const char* it would compare
  // addresses.
  for (const std::string mark : {"unchecked", "checked", "unchecked"}) {
    set(c::rememberNumbering, mark);
    EXPECT_EQ(isEnabled(c::nextNumberLabel), mark == "checked");
    EXPECT_EQ(isEnabled(c::numberingResumesAt), mark == "checked");
  }
}

// With the DC210 both kinds of thumbnails are offered; no kind left means no
// automatic thumbnails.
TEST_F(OptionsTest, TheThumbnailKindsFollowAutoDownload) {
  changeSettings([](ConnectionSettings& s) {
    s.cameraType = *cameraTypeNamed("Kodak DC210");
    s.autoDownloadThumbnails = 1;
    s.autoDownload4bitThumbnails = 1;
    s.autoDownload24bitThumbnails = 0;
  });
  open();
  // A click on a disabled Qt button has no effect, so the steps below would mean nothing if this
  // failed; hence ASSERT.
  ASSERT_TRUE(isEnabled(c::autoDownload4bitThumbnails));
  set(c::autoDownload4bitThumbnails, "unchecked");
  // The 24-bit kind was off from the start, so clearing the 4-bit one leaves none. The main box
  // then clears itself, which in turn disables both kinds.
  EXPECT_EQ(shown(c::autoDownloadThumbnails), "unchecked");
  EXPECT_FALSE(isEnabled(c::autoDownload4bitThumbnails));
  EXPECT_FALSE(isEnabled(c::autoDownload24bitThumbnails));

  set(c::autoDownloadThumbnails, "checked");
  EXPECT_TRUE(isEnabled(c::autoDownload4bitThumbnails));
  EXPECT_TRUE(isEnabled(c::autoDownload24bitThumbnails));
  // Switching the main box on with no kind marked marks both, even the 24-bit kind that was off in
  // the settings. Otherwise the box would be on with nothing to download.
  EXPECT_EQ(shown(c::autoDownload4bitThumbnails), "checked");
  EXPECT_EQ(shown(c::autoDownload24bitThumbnails), "checked");
}

// Digita types do not offer the 4-bit kind, so clearing the 24-bit box alone must clear the main
// box, whatever mark the disabled box carries.
TEST_F(OptionsTest, ADigitaCameraHasOnlyColourThumbnailsToFall) {
  changeSettings([](ConnectionSettings& s) {
    s.cameraType = *cameraTypeNamed("Digita");
    s.autoDownloadThumbnails = 1;
  });
  open();
  set(c::autoDownload24bitThumbnails, "unchecked");
  EXPECT_EQ(shown(c::autoDownloadThumbnails), "unchecked");
  EXPECT_FALSE(isEnabled(c::autoDownload24bitThumbnails));
  set(c::autoDownloadThumbnails, "checked");
  EXPECT_EQ(shown(c::autoDownload24bitThumbnails), "checked");
  EXPECT_FALSE(isEnabled(c::autoDownload4bitThumbnails));
}

TEST_F(OptionsTest, EachClickOnTheStarSwapsPortAndDeviceName) {
  changeSettings([](ConnectionSettings& s) { s.advancedCOMPort = 0; });
  open();
  EXPECT_TRUE(isShown(c::comPort));
  EXPECT_FALSE(isShown(c::advancedCOMPortName));
  for (const bool advanced : {true, false, true}) {
    // Clicks directly instead of using set(), which clicks until the wanted state shows and would
    // hide a click that did nothing.
    options().control<QCheckBox>(c::advancedCOMPort)->click();
    EXPECT_EQ(shown(c::advancedCOMPort), advanced ? "checked" : "unchecked");
    EXPECT_EQ(isShown(c::comPort), !advanced);
    EXPECT_EQ(isShown(c::advancedCOMPortName), advanced);
  }
}

// The port list is hidden but stays filled and is read back on OK. COM5 is therefore stored
// although the device name is the one in use.
TEST_F(OptionsTest, TheDeviceNameShowsInsteadOfThePortAndBothReadBack) {
  changeSettings([](ConnectionSettings& s) {
    s.advancedCOMPort = 1;
    s.advancedCOMPortName = "/dev/ttyUSB3";
    s.comPort = 2;
  });
  open();
  EXPECT_FALSE(isShown(c::comPort));
  EXPECT_TRUE(isShown(c::advancedCOMPortName));
  set(c::comPort, "COM5");
  set(c::advancedCOMPortName, "/dev/ttyUSB4");
  ok();
  EXPECT_EQ(window->settings->comPort, 5);
  EXPECT_EQ(window->settings->advancedCOMPortName, "/dev/ttyUSB4");
  EXPECT_EQ(window->settings->advancedCOMPort, 1);
}

// Control ids of one script: its enable box, its foreground box and its command field.
struct ScriptGroup {
  int enable;
  int foreground;
  int command;
};

// The groups have no name, so the id of the enable box identifies them in messages.
void PrintTo(const ScriptGroup& group, std::ostream* out) { *out << group.enable; }

class ScriptGroupTest : public OptionsTest, public testing::WithParamInterface<ScriptGroup> {};

// Expects the scripts to be off in the fixture's settings: both companions must start disabled,
// and the first click must switch them on.
TEST_P(ScriptGroupTest, TheEnableBoxCarriesItsCompanions) {
  const auto [enable, foreground, command] = GetParam();
  open();
  auto* field = options().control<QLineEdit>(command);
  const QColor background = options().palette().color(QPalette::Window);
  EXPECT_FALSE(isEnabled(foreground));
  EXPECT_FALSE(isEnabled(command));
  for (const bool on : {true, false, true}) {
    options().control<QCheckBox>(enable)->click();
    EXPECT_EQ(shown(enable), on ? "checked" : "unchecked");
    EXPECT_EQ(isEnabled(foreground), on);
    EXPECT_EQ(isEnabled(command), on);
    // The field's own background shows its state: white while it can be edited, the window's
    // colour while it cannot.
    EXPECT_EQ(field->palette().color(QPalette::Base), on ? QColor(Qt::white) : background);
  }
}

// Here the second window gets the mark from the settings, so the companions must follow the
// filling as well as a click.
TEST_P(ScriptGroupTest, AStoredEnableTurnsItsCompanionsOn) {
  const auto [enable, foreground, command] = GetParam();
  open();
  set(enable, "checked");
  ok();
  open();
  EXPECT_EQ(shown(enable), "checked");
  EXPECT_TRUE(isEnabled(foreground));
  EXPECT_TRUE(isEnabled(command));
}

// Has no name generator, so the tests are numbered from 0 in this order.
INSTANTIATE_TEST_SUITE_P(
    EveryEvent, ScriptGroupTest,
    testing::Values(
        ScriptGroup{c::scriptAfterConnecting, c::scriptAfterConnectingFg,
                    c::scriptAfterConnectingName},
        ScriptGroup{c::scriptAfterTransfer, c::scriptAfterTransferFg, c::scriptAfterTransferName},
        ScriptGroup{c::scriptAfterDelete, c::scriptAfterDeleteFg, c::scriptAfterDeleteName},
        ScriptGroup{c::scriptNoMoreImages, c::scriptNoMoreImagesFg, c::scriptNoMoreImagesName},
        ScriptGroup{c::scriptDisconnect, c::scriptDisconnectFg, c::scriptDisconnectName}));

struct Reset {
  const char* name;
  bool byButton;  // else by choosing a camera type
};

void PrintTo(const Reset& reset, std::ostream* out) { *out << reset.name; }

// Both ways of resetting run through the same test body, which holds them to the same result.
class SerialResetTest : public OptionsTest, public testing::WithParamInterface<Reset> {};

// The type selected while filling leaves the stored serial settings; the
// user's choice of a type, or the button, returns them to the defaults.
TEST_P(SerialResetTest, TheSerialLineReturnsToItsDefaults) {
  // All eight serial settings are moved away from their defaults, so one that a reset forgets
  // would still show its old state.
  changeSettings([](ConnectionSettings& s) {
    s.controlModeDTR = 0;
    s.controlModeRTS = 3;
    s.enableCTS = s.enableDSR = s.enableDCD = s.inputDSR = 1;
    s.transmitFlowControl = s.receiveFlowControl = 1;
  });
  open();
  const int boxes[] = {c::enableCTS, c::enableDSR,           c::enableDCD,
                       c::inputDSR,  c::transmitFlowControl, c::receiveFlowControl};
  // Filling selects a camera type too. These checks prove that this selection did not trigger the
  // reset.
  EXPECT_EQ(shown(c::controlModeDTR), "disable");
  EXPECT_EQ(shown(c::controlModeRTS), "toggle");
  for (const int id : boxes) EXPECT_EQ(shown(id), "checked") << id;

  if (GetParam().byButton) {
    options().control<QPushButton>(c::resetSerialLine)->click();
  } else {
    set(c::cameraType, "Kodak DC210");
  }
  // The defaults are "enable" for both lists and no mark in the six boxes.
  EXPECT_EQ(shown(c::controlModeDTR), "enable");
  EXPECT_EQ(shown(c::controlModeRTS), "enable");
  for (const int id : boxes) EXPECT_EQ(shown(id), "unchecked") << id;
  ok();
  // After OK the defaults must be in the settings as well, where "enable" is 1 and a cleared box
  // is 0.
  EXPECT_EQ(window->settings->controlModeDTR, 1);
  EXPECT_EQ(window->settings->controlModeRTS, 1);
  EXPECT_EQ(window->settings->enableCTS, 0);
  EXPECT_EQ(window->settings->receiveFlowControl, 0);
}

// One test for each way; the row's name ends up in the test's name.
INSTANTIATE_TEST_SUITE_P(Ways, SerialResetTest,
                         testing::Values(Reset{"ChoosingAType", false}, Reset{"TheButton", true}),
                         [](const testing::TestParamInfo<Reset>& info) { return info.param.name; });

}  // namespace
}  // namespace test
