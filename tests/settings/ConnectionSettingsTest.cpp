/*
 * Checks how ConnectionSettings is read from and written back to a platform::Profile, using a
 * PHOVA.INI in a temporary directory. A test either writes profile text and constructs the
 * settings from it, or sets fields and calls save(), then compares fields, stored values and
 * sometimes the raw file. The raw file is needed for key order and for absent keys, which lookups
 * by key can't show. Parameterised suites cover number conversions and groups of keys that are
 * incomplete, where construction has to throw.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <variant>
#include <vector>

#include "platform/Exception.h"
#include "settings/ConnectionSettings.h"
#include "tests/support/Files.h"

namespace {

using Value = std::variant<std::int32_t, std::string>;

// One expected entry of a saved profile. The alternative held by the variant tells the first test
// whether to ask the profile with integer() or text().
struct Saved {
  const char* key;
  Value value;
};

// The 52 keys with their defaults, in the order they are saved.
const std::vector<Saved> defaults = {
    {"COM Port", 1},
    {"BAUD Rate", 9600},
    {"Directory", std::string(".\\")},
    {"Delete After Transfer", 1},
    {"Overwrite Duplicates", 1},
    {"Automatically Connect", 0},
    {"Timeout", 3},
    {"Extended Buffer", 0},
    {"Camera Type", 6},
    {"Alternate Startup", 0},
    {"Pause Between Commands", 0},
    {"Convert KDG to JPG", 1},
    {"Keep Thumbnails", 1},
    {"Delete Failed Transfers", 1},
    {"Auto Download Thumbnails", 1},
    {"Auto Download 4-bit Thumbnails", 1},
    {"Auto Download 24-bit Thumbnails", 1},
    {"Auto Transfer Images", 0},
    {"Advanced COM Port", 0},
    {"Advanced COM Port Name", std::string("\\dev\\com1")},
    {"Script After Connecting", 0},
    {"Script After Connecting Name", std::string()},
    {"Script After Transfer", 0},
    {"Script After Transfer Name", std::string()},
    {"Script After Delete", 0},
    {"Script After Delete Name", std::string()},
    {"Script No More Images", 0},
    {"Script No More Images Name", std::string()},
    {"Script Disconnect", 0},
    {"Script Disconnect Name", std::string()},
    {"Ignore Memory Card", 0},
    {"Control Mode DTR", 1},
    {"Control Mode RTS", 1},
    {"Enable CTS", 0},
    {"Enable DSR", 0},
    {"Enable DCD", 0},
    {"Input DSR", 0},
    {"Transmit Flow Control", 0},
    {"Receive Flow Control", 0},
    {"Retry Partial Transfers", 1},
    {"Pause After Baud Change", 200},
    {"Use Raw Path", 0},
    {"Use Highest Priority", 0},
    {"Queue Size Increase", 100},
    {"Script After Connecting Fg", 0},
    {"Script After Transfer Fg", 0},
    {"Script After Delete Fg", 0},
    {"Script No More Images Fg", 0},
    {"Script Disconnect Fg", 0},
    {"Remember Numbering", 1},
    {"Numbering Resumes At", 0},
    {"Ignore BREAK", 0},
};

// Gives each test its own profile file. Nothing is opened here, so a test can write the file
// before it constructs a Profile on path(), or open the same path twice to load what it saved.
class ConnectionSettingsTest : public testing::Test {
 protected:
  std::string path() const { return dir.path().toStdString() + "/PHOVA.INI"; }
  void writeProfile(const std::string& text) const { test::writeFile(path(), text); }
  std::string readProfile() const { return test::readFile(path()); }
  // The keys of "Connection Settings" in the order the file lists them.
  std::vector<std::string> savedKeys() const {
    std::vector<std::string> keys;
    std::istringstream lines(readProfile());
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
      // Any section header updates the flag, so keys after "[Options Window]" are skipped even
      // when that section stands between others. A header itself has no " = " and adds no key.
      if (line.starts_with("[")) inside = line == "[Connection Settings]";
      // The key is the text before the first " = ": "COM Port = 1" gives "COM Port". Lines without
      // that separator, such as blank ones, are ignored.
      const auto equals = line.find(" = ");
      if (inside && equals != std::string::npos) keys.push_back(line.substr(0, equals));
    }
    return keys;
  }
  // Returns the text of the platform::Exception thrown while loading. The word "loaded" stands for
  // success; it holds no quoted key, so a search for one fails then too. Other exception types
  // pass through and fail the test.
  std::string loadError() const {
    try {
      const platform::Profile profile(path());
      const ConnectionSettings settings(profile);
    } catch (const platform::Exception& e) {
      return e.text();
    }
    return "loaded";
  }
  // Removes the directory with the profile when the fixture is destroyed, so no test sees
  // another's file.
  QTemporaryDir dir;
};

TEST_F(ConnectionSettingsTest, AProfileWithoutSettingsGivesTheDefaultsAndSavesAll52InOrder) {
  platform::Profile profile(path());
  // Puts a foreign section into the profile first, so that the check after save() can tell whether
  // saving leaves it alone.
  profile.setInteger("Options Window", "x1", 5);
  ConnectionSettings settings(profile);
  EXPECT_EQ(settings.cameraType, 6);
  // The port flags have no entry in the defaults table; they start as nine zeros.
  EXPECT_EQ(settings.comPortAvailable, (std::array<int, 9>{}));
  settings.save();

  std::vector<std::string> expectedOrder;
  for (const Saved& saved : defaults) {
    expectedOrder.push_back(saved.key);
    if (const auto* number = std::get_if<std::int32_t>(&saved.value)) {
      EXPECT_EQ(profile.integer("Connection Settings", saved.key), *number) << saved.key;
    } else {
      EXPECT_EQ(profile.text("Connection Settings", saved.key), std::get<std::string>(saved.value))
          << saved.key;
    }
  }
  EXPECT_EQ(savedKeys(), expectedOrder);
  EXPECT_EQ(profile.integer("Options Window", "x1"), 5) << "other applications stay";

  // Comparing the whole text also catches a key or section that a second save would append instead
  // of replace.
  const std::string first = readProfile();
  settings.save();
  EXPECT_EQ(readProfile(), first) << "saving twice writes the same values";
}

TEST_F(ConnectionSettingsTest, EverySavedFieldLoadsBack) {
  {
    // The inner block ends the life of the first profile and settings, so what is loaded after it
    // can come only from the file.
    platform::Profile profile(path());
    ConnectionSettings settings(profile);
    settings.cameraType = 17;
    settings.directory = "C:\\pics";
    settings.baudRate = 115200;
    settings.pauseBetweenCommands = 1500;
    // Must come back as -1 and not 65535: this field is signed, unlike the port below, which takes
    // 65535 as it is.
    settings.queueSizeIncrease = -1;
    settings.comPort = 65535;
    // Quotes and a percent sign inside the text show that it survives the quoting in the file.
    settings.scriptDisconnectName = "bye.cmd \"%s\"";
    settings.scriptNoMoreImagesFg = 1;
    settings.numberingResumesAt = 41;
    settings.ignoreBREAK = 7;
    // Filled with ones so that the zeros expected after loading prove the flags were left out of
    // the file.
    settings.comPortAvailable.fill(1);
    settings.save();
    EXPECT_EQ(profile.integer("Connection Settings", "Queue Size Increase"), -1);
    EXPECT_EQ(profile.integer("Connection Settings", "COM Port"), 65535);
    EXPECT_EQ(savedKeys().size(), 52u) << "the port flags are never saved";
  }
  const platform::Profile profile(path());
  const ConnectionSettings loaded(profile);
  EXPECT_EQ(loaded.cameraType, 17);
  EXPECT_EQ(loaded.directory, "C:\\pics") << "no separator is added on loading";
  EXPECT_EQ(loaded.baudRate, 115200);
  EXPECT_EQ(loaded.pauseBetweenCommands, 1500);
  EXPECT_EQ(loaded.queueSizeIncrease, -1);
  EXPECT_EQ(loaded.comPort, 65535);
  EXPECT_EQ(loaded.scriptDisconnectName, "bye.cmd \"%s\"");
  EXPECT_EQ(loaded.scriptNoMoreImagesFg, 1);
  EXPECT_EQ(loaded.numberingResumesAt, 41);
  EXPECT_EQ(loaded.ignoreBREAK, 7);
  EXPECT_EQ(loaded.comPortAvailable, (std::array<int, 9>{}));
}

TEST_F(ConnectionSettingsTest, OnlyGroupsWhoseGateExistsAreRead) {
  // The nine keys from "COM Port" to "Camera Type" form a full group. The three keys after them
  // belong to other groups and differ from their defaults, so reading them by mistake would show.
  writeProfile(
      "[Connection Settings]\nCOM Port = 2\nBAUD Rate = 57600\nDirectory = \"pics\\\\\"\n"
      "Delete After Transfer = 0\nOverwrite Duplicates = 0\nAutomatically Connect = 1\n"
      "Timeout = 9\nExtended Buffer = 2\nCamera Type = 3\n"
      // Keys of gated groups whose gate is absent are not read at all.
      "Pause After Baud Change = 5\nEnable CTS = 1\nUse Highest Priority = 1\n");
  const platform::Profile profile(path());
  const ConnectionSettings settings(profile);
  EXPECT_EQ(settings.comPort, 2);
  EXPECT_EQ(settings.baudRate, 57600);
  // The file holds two backslashes between the quotes; loading turns the escaped pair into one.
  EXPECT_EQ(settings.directory, "pics\\");
  EXPECT_EQ(settings.deleteAfterTransfer, 0);
  EXPECT_EQ(settings.overwriteDuplicates, 0);
  EXPECT_EQ(settings.automaticallyConnect, 1);
  EXPECT_EQ(settings.timeout, 9);
  EXPECT_EQ(settings.extendedBuffer, 2);
  EXPECT_EQ(settings.cameraType, 3);
  // The file says 5, yet the default 200 stands, because this key alone does not cause its group
  // to be read.
  EXPECT_EQ(settings.pauseAfterBaudChange, 200);
  EXPECT_EQ(settings.enableCTS, 0);
  EXPECT_EQ(settings.useHighestPriority, 0);
  EXPECT_EQ(settings.keepThumbnails, 1);
}

// One number in the file, the field it turns into and the number that save() then writes under the
// same key.
struct ConversionCase {
  const char* key;
  std::int32_t stored;
  std::int32_t loaded;  // the field's value, widened
  std::int32_t saved;
};

// GoogleTest finds this by argument-dependent lookup and prints the key and number in place of the
// struct's raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.key << " " << c.stored; }

class ConversionTest : public ConnectionSettingsTest,
                       public testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, LoadsAndSavesBack) {
  const ConversionCase& c = GetParam();
  // The profile holds a single key, so this test suits keys that load without companions; others
  // would throw as in BrokenGroupTest.
  writeProfile(std::string("[Connection Settings]\n") + c.key + " = " + std::to_string(c.stored) +
               "\n");
  platform::Profile profile(path());
  ConnectionSettings settings(profile);
  const std::string key = c.key;
  // Picks the field that belongs to the key. Any key other than the first two is taken for
  // "Numbering Resumes At", so a case with a new key needs its own branch here.
  const std::int32_t loaded = key == "Pause Between Commands" ? settings.pauseBetweenCommands
                              : key == "Queue Size Increase"  ? settings.queueSizeIncrease
                                                              : settings.numberingResumesAt;
  EXPECT_EQ(loaded, c.loaded);
  settings.save();
  EXPECT_EQ(profile.integer("Connection Settings", c.key), c.saved);
}

// A pause of 1 to 30 is multiplied by 1000, while 0 and values from 31 up are kept. The cut to 16
// bits comes first: 65541 is 65536 + 5, which leaves 5 and gives 5000. The queue increase is cut
// to 16 signed bits, so 65535 becomes -1 and 0x12345 becomes 0x2345. The numbering keeps 99999999,
// which would not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTest,
    testing::Values(ConversionCase{"Pause Between Commands", 5, 5000, 5000},
                    ConversionCase{"Pause Between Commands", 1, 1000, 1000},
                    ConversionCase{"Pause Between Commands", 30, 30000, 30000},
                    ConversionCase{"Pause Between Commands", 31, 31, 31},
                    ConversionCase{"Pause Between Commands", 0, 0, 0},
                    ConversionCase{"Pause Between Commands", 65541, 5000, 5000},
                    ConversionCase{"Pause Between Commands", 2000, 2000, 2000},
                    ConversionCase{"Queue Size Increase", -5, -5, -5},
                    ConversionCase{"Queue Size Increase", 65535, -1, -1},
                    ConversionCase{"Queue Size Increase", 0x12345, 0x2345, 0x2345},
                    ConversionCase{"Numbering Resumes At", -7, -7, -7},
                    ConversionCase{"Numbering Resumes At", 99999999, 99999999, 99999999}));

// These fields are unsigned: 65538 is 65536 + 2 and loads as 2, and -1 loads as 65535. Saving
// writes 65535, not the -1 that the file held before.
TEST_F(ConnectionSettingsTest, SixteenBitFieldsKeepTheLowBitsAndSaveZeroExtended) {
  writeProfile(
      "[Connection Settings]\nCOM Port = 65538\nBAUD Rate = 9600\nDirectory = \"\"\n"
      "Delete After Transfer = 1\nOverwrite Duplicates = 1\nAutomatically Connect = 0\n"
      "Timeout = -1\nExtended Buffer = 0\nCamera Type = 65535\n");
  platform::Profile profile(path());
  ConnectionSettings settings(profile);
  EXPECT_EQ(settings.comPort, 2);
  EXPECT_EQ(settings.timeout, 65535);
  EXPECT_EQ(settings.cameraType, 65535);
  settings.save();
  EXPECT_EQ(profile.integer("Connection Settings", "Timeout"), 65535);
  EXPECT_EQ(profile.integer("Connection Settings", "Camera Type"), 65535);
}

// A profile that must not load, with the key that the error has to name.
struct BrokenGroupCase {
  const char* profile;
  const char* namedKey;
};

void PrintTo(const BrokenGroupCase& c, std::ostream* out) { *out << c.namedKey; }

class BrokenGroupTest : public ConnectionSettingsTest,
                        public testing::WithParamInterface<BrokenGroupCase> {};

TEST_P(BrokenGroupTest, AMissingOrNonIntegerKeyInAGatedGroupFailsNamingIt) {
  writeProfile(GetParam().profile);
  const std::string error = loadError();
  // The search includes the quotes, so an error about "Advanced COM Port" can't pass for one about
  // "Advanced COM Port Name".
  EXPECT_NE(error.find(std::string("\"") + GetParam().namedKey + "\""), std::string::npos) << error;
}

// In four cases a key is present but a companion is missing, once just the last of eight. In the
// "Retry Partial Transfers" case the key itself holds text where a number is needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenGroupTest,
    testing::Values(
        BrokenGroupCase{"[Connection Settings]\nKeep Thumbnails = 1\n", "Convert KDG to JPG"},
        BrokenGroupCase{"[Connection Settings]\nCOM Port = 1\n", "BAUD Rate"},
        BrokenGroupCase{"[Connection Settings]\nAdvanced COM Port = 1\n", "Advanced COM Port Name"},
        BrokenGroupCase{"[Connection Settings]\nRetry Partial Transfers = \"yes\"\n",
                        "Retry Partial Transfers"},
        BrokenGroupCase{"[Connection Settings]\nControl Mode DTR = 1\nControl Mode RTS = 1\n"
                        "Enable CTS = 0\nEnable DSR = 0\nEnable DCD = 0\nInput DSR = 0\n"
                        "Transmit Flow Control = 0\n",
                        "Receive Flow Control"}));

}  // namespace
