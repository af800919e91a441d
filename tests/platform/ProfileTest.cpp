/*
 * Tests a store of integers and texts, grouped by application and key, by writing through one
 * handle and then checking reopened values or the raw text of the file. A setter rewrites the file
 * at once unless a batch is open, in which case the writing waits for the batch to end. Handles on
 * the same path share one store, so tests that want to see the file itself read it directly or let
 * the first handle go before reopening. Malformed, oversized or special files have to fail at
 * opening with a text that names them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "platform/Exception.h"
#include "platform/Profile.h"
#include "platform/ProfileStore.h"
#include "tests/support/Files.h"

namespace {

using test::readFile;
using test::writeFile;

class ProfileTest : public testing::Test {
 protected:
  std::string path(const std::string& name = "PHOVA.INI") const {
    return dir.path().toStdString() + "/" + name;
  }
  QTemporaryDir dir;
};

TEST_F(ProfileTest, OpeningAMissingFileCreatesAnEmptyProfile) {
  // Opening alone puts the file on disk, even through a const handle on which no setter can be
  // called.
  const platform::Profile profile(path());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path())));
  EXPECT_FALSE(profile.containsApplication("PHOVA Main Window"));
}

TEST_F(ProfileTest, EmptyOrUncreatableNamesThrowAtOpen) {
  EXPECT_THROW(platform::Profile(""), platform::Exception);
  // Missing folders are not created on the way to the file.
  EXPECT_THROW(platform::Profile(path("missing/folder/PHOVA.INI")), platform::Exception);
  EXPECT_THROW(platform::Profile("Q:\\PHOVA.INI"), platform::Exception);
}

TEST_F(ProfileTest, ValuesSurviveReopeningTheFile) {
  {
    // The block ends this handle before the next one opens; while it lived, the values could come
    // from the shared store and not from the file.
    platform::Profile profile(path());
    profile.setInteger("Connection Settings", "COM Port", 2);
    profile.setInteger("Connection Settings", "Queue Size Increase", -5);
    profile.setInteger("Limits", "low", INT32_MIN);
    profile.setInteger("Limits", "high", INT32_MAX);
    // The trailing backslash is the hard part: written unescaped, it would swallow the closing
    // quote.
    profile.setText("Connection Settings", "Directory", "C:\\pics\\");
    profile.setText("Connection Settings", "Empty", "");
  }
  const platform::Profile again(path());
  EXPECT_EQ(again.integer("Connection Settings", "COM Port"), 2);
  EXPECT_EQ(again.integer("Connection Settings", "Queue Size Increase"), -5);
  EXPECT_EQ(again.integer("Limits", "low"), INT32_MIN);
  EXPECT_EQ(again.integer("Limits", "high"), INT32_MAX);
  EXPECT_EQ(again.text("Connection Settings", "Directory"), "C:\\pics\\");
  // An empty text is a stored value and differs from a missing key, as the containsKey checks
  // below confirm.
  EXPECT_EQ(again.text("Connection Settings", "Empty"), "");
  EXPECT_TRUE(again.containsKey("Connection Settings", "Empty"));
  EXPECT_FALSE(again.containsKey("Connection Settings", "Missing"));
  EXPECT_FALSE(again.containsKey("Nowhere", "COM Port"));
}

TEST_F(ProfileTest, EveryByteValueRoundTripsInATextAndInNames) {
  std::string every;
  // The string includes a zero byte, so it has to be handled by length and never as a C string.
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  // These names collide with the file's own syntax: brackets, equals signs, quotes, outer blanks,
  // comment marks and line breaks. Each serves as application, key and text, so quoting has to
  // work in all three places.
  const std::string names[] = {
      "[Application]", "key = value", "\"quoted\"", " leading",           "trailing ",   ";comment",
      "back\\slash",   "tab\there",   "new\nline",  "\xff\xfe bad UTF-8", "caf\xc3\xa9", every,
  };
  {
    platform::Profile profile(path());
    profile.setText("Texts", "every byte", every);
    // The letter e is spelled \x65 because a plain e after \x9f would be read as one more hex
    // digit of that escape.
    profile.setText("Texts", "UTF-8", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x93\xb7");
    for (const auto& name : names) {
      profile.setInteger(name, name, 7);
      profile.setText("Names", name, name);
    }
  }
  const std::string file = readFile(path());
  EXPECT_NE(file.find("\xe2\x82\xac"), std::string::npos) << "UTF-8 is kept as it is";
  // Line feeds are exempt because they end the file's lines; other control characters, tab and
  // carriage return included, must appear in escaped form.
  for (int c = 0; c < 0x20; ++c) {
    if (c != '\n') {
      EXPECT_EQ(file.find(static_cast<char>(c)), std::string::npos) << c;
    }
  }

  const platform::Profile again(path());
  EXPECT_EQ(again.text("Texts", "every byte"), every);
  EXPECT_EQ(again.text("Texts", "UTF-8"), "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x93\xb7");
  for (const auto& name : names) {
    EXPECT_EQ(again.integer(name, name), 7) << name;
    EXPECT_EQ(again.text("Names", name), name);
  }
}

TEST_F(ProfileTest, HandlesOnOneFileShareOneStore) {
  platform::Profile first(path());
  // This handle is opened before the value is set, so it can see the 1 only if both look at the
  // same store.
  const platform::Profile second(path());
  const platform::Profile copy(first);
  first.setInteger("PHOVA Main Window", "debug", 1);
  EXPECT_EQ(second.integer("PHOVA Main Window", "debug"), 1);
  EXPECT_EQ(copy.integer("PHOVA Main Window", "debug"), 1);
  EXPECT_EQ(copy.name(), path());
}

TEST_F(ProfileTest, MissingKeysAndIntegersFromTextsThrowNamingApplicationAndKey) {
  platform::Profile profile(path());
  profile.setText("Connection Settings", "Directory", "pics");
  // Returns the exception's text, or "no exception", which contains none of the searched words and
  // so makes the check fail with a readable message.
  const auto message = [&](auto&& read) {
    try {
      read();
    } catch (const platform::Exception& e) {
      return e.text();
    }
    return std::string("no exception");
  };
  const std::string missing =
      message([&] { (void)profile.integer("Connection Settings", "COM Port"); });
  EXPECT_NE(missing.find("Profile::integer"), std::string::npos) << missing;
  EXPECT_NE(missing.find("\"COM Port\""), std::string::npos) << missing;
  EXPECT_NE(missing.find("\"Connection Settings\""), std::string::npos) << missing;
  // A text is not converted when an integer is asked for; the wrong kind fails like a missing key.
  const std::string wrongKind =
      message([&] { (void)profile.integer("Connection Settings", "Directory"); });
  EXPECT_NE(wrongKind.find("\"Directory\""), std::string::npos) << wrongKind;
  EXPECT_NE(message([&] { (void)profile.text("Other", "Directory"); }).find("Profile::text"),
            std::string::npos);
}

TEST_F(ProfileTest, CommentsBlankLinesAndCarriageReturnsAreAccepted) {
  // Blanks around keys and values are dropped while the one inside COM Port stays. Quoting lets a
  // name contain ] and a key contain =. The file holds pics followed by two backslashes, which
  // read back as one.
  writeFile(path(),
            "; written by hand\r\n\r\n[Connection Settings]\r\n  COM Port=3  \r\n"
            "Directory =\t\"pics\\\\\"\r\n[ \"odd ]name\" ]\n\"a=b\" = -1\n");
  const platform::Profile profile(path());
  EXPECT_EQ(profile.integer("Connection Settings", "COM Port"), 3);
  EXPECT_EQ(profile.text("Connection Settings", "Directory"), "pics\\");
  EXPECT_EQ(profile.integer("odd ]name", "a=b"), -1);
}

struct BrokenCase {
  const char* text;
  // Counts from 1, blank lines included, as the error text must give it.
  int line;
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
  // Line feeds are shown as bars so that a case stays on one line in the test output.
  for (const char* p = c.text; *p; ++p) *out << (*p == '\n' ? '|' : *p);
}

class BrokenProfileTest : public ProfileTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenProfileTest, IsReportedWithFileAndLineAndNeverOverwritten) {
  writeFile(path(), GetParam().text);
  try {
    platform::Profile profile(path());
    // FAIL returns from the test without throwing, so the handler below does not catch it.
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_NE(e.text().find(path()), std::string::npos) << e.text();
    EXPECT_NE(e.text().find("line " + std::to_string(GetParam().line)), std::string::npos)
        << e.text();
  }
  // Opening may create or rewrite files, so this makes sure that one it cannot parse keeps its
  // text for the user to mend.
  EXPECT_EQ(readFile(path()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenProfileTest,
    testing::Values(BrokenCase{"COM Port = 1\n", 1}, BrokenCase{"[A]\nkey 1\n", 2},
                    BrokenCase{"[A]\n\nkey = \"open\n", 3}, BrokenCase{"[A]\nkey = 12x\n", 2},
                    BrokenCase{"[A]\nkey = 4294967296\n", 2},
                    BrokenCase{"[A]\nkey = \"bad \\q\"\n", 2},
                    BrokenCase{"[A]\nkey = \"\\x4\"\n", 2}, BrokenCase{"[A\n", 1},
                    BrokenCase{"[A]\nkey = \"x\" y\n", 2}, BrokenCase{"[A]\n = 1\n", 2},
                    BrokenCase{"[A]\nkey =\n", 2}));

TEST_F(ProfileTest, KeysAreWrittenInTheOrderTheyFirstAppeared) {
  platform::Profile profile(path());
  profile.setInteger("A", "zeta", 1);
  profile.setInteger("A", "alpha", 2);
  profile.setInteger("B", "only", 3);
  // Setting zeta again changes its value to 4 but leaves it ahead of alpha, and the visit to B in
  // between does not start a second [A] section.
  profile.setInteger("A", "zeta", 4);
  EXPECT_EQ(readFile(path()), "[A]\nzeta = 4\nalpha = 2\n\n[B]\nonly = 3\n");
}

TEST_F(ProfileTest, ABatchReplacesTheFileOnceAtCommit) {
  platform::Profile profile(path());
  profile.setInteger("A", "before", 1);
  {
    platform::Profile::Batch batch(profile);
    profile.setInteger("A", "first", 2);
    const platform::Profile other(path());
    // The inner batch is opened through another handle on the same file, yet it counts towards the
    // same store: its commit writes nothing while the outer batch is open.
    platform::Profile::Batch nested(const_cast<platform::Profile&>(other));
    profile.setInteger("A", "second", 3);
    nested.commit();
    EXPECT_EQ(readFile(path()), "[A]\nbefore = 1\n") << "nothing written inside the batch";
    batch.commit();
    EXPECT_EQ(readFile(path()), "[A]\nbefore = 1\nfirst = 2\nsecond = 3\n");
  }
  {
    platform::Profile::Batch abandoned(profile);
    profile.setInteger("A", "third", 4);
  }
  EXPECT_NE(readFile(path()).find("third = 4"), std::string::npos)
      << "a batch ended without commit still writes";
}

TEST_F(ProfileTest, AFailedWriteThrowsAndLeavesTheOldFile) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("old"));
  platform::Profile profile(path("old/PHOVA.INI"));
  profile.setInteger("A", "kept", 1);
  // The folder moves away under the open profile: no file can be written there.
  ASSERT_TRUE(QDir(dir.path()).rename("old", "new"));
  // Outside a batch the setter itself writes, so it is the setter that throws.
  EXPECT_THROW(profile.setInteger("A", "lost", 2), platform::Exception);
  platform::Profile::Batch batch(profile);
  // Inside a batch the writing is put off, so this call passes and the failure appears at the
  // commit. Callers therefore have to expect the exception in a different place.
  profile.setInteger("A", "batched", 3);
  EXPECT_THROW(batch.commit(), platform::Exception);
  EXPECT_EQ(readFile(path("new/PHOVA.INI")), "[A]\nkept = 1\n");
  EXPECT_EQ(QDir(dir.path() + "/new").entryList(QDir::Files), QStringList{"PHOVA.INI"})
      << "no temporary file is left behind";
}

TEST(ProfileFormat, FormatAndParseAreInverse) {
  using Store = platform::ProfileStore;
  // The first application has a text with a quote and a backslash to escape; the second has an
  // empty name and an empty key, which stay readable only when quoted.
  const std::vector<Store::Application> applications = {
      {"First", {{"n", 0}, {"t", std::string("x\"y\\z")}}, {}},
      {"", {{"", std::string("")}}, {}},
  };
  const auto parsed = Store::parse(Store::format(applications), "test");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].name, "First");
  // std::get throws if the value came back as an integer, so the kind is checked along with the
  // text.
  EXPECT_EQ(std::get<std::string>(parsed[0].entries[1].value), "x\"y\\z");
  EXPECT_EQ(parsed[1].name, "");
  EXPECT_EQ(parsed[1].entries[0].key, "");
}

// Hostile profiles: what is no plain file, or far larger than any profile,
// is refused with a text naming the file; nothing is read until memory runs
// out or waited on.
TEST(ProfileFile, AnythingButAPlainFileOfSaneSizeIsRefused) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  ASSERT_EQ(::mkfifo((folder + "/fifo.ini").c_str(), 0666), 0);
  {
    // The content is valid comment lines, so size is the one reason to refuse it: 5000 lines of
    // 1003 bytes make 5,015,000. The block closes the stream, which puts the buffered rest on disk
    // before the profile is opened.
    std::ofstream big(folder + "/big.ini", std::ios::binary);
    const std::string line = "; " + std::string(1000, 'x') + "\n";
    for (int i = 0; i < 5000; ++i) big << line;
  }
  for (const std::string& name :
       {folder + "/fifo.ini", std::string("/dev/zero"), folder + "/big.ini"}) {
    try {
      platform::Profile profile(name);
      // ADD_FAILURE records the error and goes on, so the remaining names are still tried.
      ADD_FAILURE() << name << " was read";
    } catch (const platform::Exception& error) {
      EXPECT_NE(error.text().find("\"" + name + "\""), std::string::npos) << error.text();
    }
  }
}

// The reader takes time in step with the file's length, not its square.
TEST(ProfileFile, ALongProfileIsReadInLinearTime) {
  QTemporaryDir dir;
  const std::string name = dir.path().toStdString() + "/long.ini";
  {
    std::ofstream file(name, std::ios::binary);
    file << "[Connection Settings]\n";
    // Comparing each new key with those before it would take about 80000 * 80000 / 2, or 3.2
    // billion, comparisons; the many sections below put the same strain on the lookup of
    // applications.
    for (int i = 0; i < 80000; ++i) file << "Key " << i << " = " << i << "\n";
    for (int i = 0; i < 2000; ++i) file << "[Section " << i << "]\nk = 1\n";
  }
  platform::Profile profile(name);
  // The last key and the last section are asked for, which shows that the file was read to its
  // end.
  EXPECT_EQ(profile.integer("Connection Settings", "Key 79999"), 79999);
  EXPECT_TRUE(profile.containsApplication("Section 1999"));
}

}  // namespace
