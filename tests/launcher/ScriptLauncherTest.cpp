/*
 * Follows a script template from its text to a started program: substitutePlaceholder puts a value
 * into the line, splitCommandLine cuts off the program name, and platform::splitArguments shows
 * how the rest falls into arguments. Tables, awkward values and random strings go through that
 * same chain, and each value has to come out unchanged where the placeholder stood. The
 * LaunchScript tests go one step further and call launchScript. One of them starts a real
 * recording program in a temporary directory and reads back what it received; the others cover the
 * log lines of a start that fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/ScriptLauncher.h"
#include "platform/Program.h"
#include "tests/launcher/RecordedStart.h"
#include "tests/launcher/TemporaryDirectory.h"

namespace {

using Words = std::vector<std::string>;

struct CommandLineCase {
  std::string commandLine;
  std::string program;
  std::string parameters;
};

// gtest finds PrintTo by argument-dependent lookup, so a failing case shows its command line,
// quoted and escaped, instead of the bytes of the struct.
void PrintTo(const CommandLineCase& commandLineCase, std::ostream* out) {
  *out << testing::PrintToString(commandLineCase.commandLine);
}

class SplitCommandLine : public testing::TestWithParam<CommandLineCase> {};

// Blanks before the program are kept in front of the parameters, while the run of blanks right
// after the program is dropped: "  run.sh first" gives "run.sh" and "  first", but "run.sh  first
// second " gives "first second " with its last blank intact.
TEST_P(SplitCommandLine, TakesTheFirstWordAsTheProgram) {
  const ScriptCommand command = splitCommandLine(GetParam().commandLine);
  EXPECT_EQ(command.program, GetParam().program);
  EXPECT_EQ(command.parameters, GetParam().parameters);
}

// Tab, newline, vertical tab, form feed and carriage return end the program name just as a space
// does. Quotes do not group at this stage, so the last case is cut at the blank inside them. A
// line of blanks has an empty program and keeps its blanks as parameters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(CommandLineCase{"run.sh  first second ", "run.sh", "first second "},
                    CommandLineCase{"  run.sh first", "run.sh", "  first"},
                    CommandLineCase{"run.sh", "run.sh", ""},
                    CommandLineCase{"  run.sh", "run.sh", "  "},
                    CommandLineCase{"run.sh\tfirst", "run.sh", "first"},
                    CommandLineCase{"run.sh \t\n\v\f\r first\t", "run.sh", "first\t"},
                    CommandLineCase{"   ", "", "   "}, CommandLineCase{"", "", ""},
                    CommandLineCase{"\"my script\" x", "\"my", "script\" x"}));

TEST(SubstitutePlaceholder, ReplacesEveryOccurrence) {
  EXPECT_EQ(substitutePlaceholder("count.sh %i and %i", "%i", "4"), "count.sh 4 and 4");
  // With two placeholders side by side, the search has to go on directly after the first inserted
  // value, with no character skipped.
  EXPECT_EQ(substitutePlaceholder("count.sh %i%i", "%i", "12"), "count.sh 1212");
}

TEST(SubstitutePlaceholder, DoesNotScanTheInsertedTextAgain) {
  // The value holds the placeholder twice, so a search that looked into the inserted text would
  // find more to replace and make the line grow again and again.
  EXPECT_EQ(substitutePlaceholder("show.sh %s", "%s", "%s%s"), "show.sh %s%s");
}

TEST(SubstitutePlaceholder, LeavesALineWithoutThePlaceholderAlone) {
  EXPECT_EQ(substitutePlaceholder("show.sh '%i' \"x\\", "%s", "a b"), "show.sh '%i' \"x\\");
  // An empty placeholder could match at any position, so it counts as not found and the line comes
  // back unchanged.
  EXPECT_EQ(substitutePlaceholder("show.sh %s", "", "a b"), "show.sh %s");
}

TEST(SubstitutePlaceholder, PutsTheValueIntoTheProgramNameAsItIs) {
  // The program name takes the raw value, because splitCommandLine knows no quotes and would make
  // them part of the name. The same value among the parameters is quoted and its inner quotes are
  // escaped.
  EXPECT_EQ(substitutePlaceholder("%s/run.sh %s", "%s", "/opt/my \"x\""),
            "/opt/my \"x\"/run.sh \"/opt/my \\\"x\\\"\"");
}

// A plain value stays readable in the log.
TEST(SubstitutePlaceholder, LeavesAPlainValueAsItIs) {
  // A value without blanks or quotes gets no quotes of its own, and the template's backslashes
  // stay single because no quote follows them.
  EXPECT_EQ(substitutePlaceholder("copy.sh %s C:\\backup\\", "%s", "/pics/00000001.jpg"),
            "copy.sh /pics/00000001.jpg C:\\backup\\");
  // The placeholder already stands inside quotes, so the blank in the value needs no second pair,
  // and an apostrophe has no special meaning.
  EXPECT_EQ(substitutePlaceholder("copy.sh \"%s\"", "%s", "/My Pictures/it's.jpg"),
            "copy.sh \"/My Pictures/it's.jpg\"");
}

// What the program gets for a command line, with the placeholder %s
// replaced by value: the worked cases of the splitting rules.
struct ArgumentsCase {
  // Also used as the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string commandLine;
  std::string value;
  Words arguments;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class ScriptArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ScriptArguments, ArriveAsTheParameterStringRulesSplitThem) {
  const ArgumentsCase& c = GetParam();
  // The value goes in before the line is split, the order in which a script start uses the two
  // functions. Cases whose line has no %s leave their value unused.
  const ScriptCommand command =
      splitCommandLine(substitutePlaceholder(c.commandLine, "%s", c.value));
  EXPECT_EQ(command.program, "args.sh");
  EXPECT_EQ(platform::splitArguments(command.parameters), c.arguments)
      << "parameters: " << command.parameters;
}

// Backslashes count as ordinary characters unless a quote follows them. In QuotedFolder two
// backslashes before the quote give one backslash, and the quote closes; in EscapedQuoteRunsOn the
// single backslash makes the quote literal, so the argument runs on to the end of the line.
// BeforeAQuote is the reverse danger: a value ending in a backslash must not escape the quote that
// follows it in the template. An empty value still has to arrive as an argument.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ScriptArguments,
    testing::Values(ArgumentsCase{"Backslashes",
                                  "args.sh C:\\backup\\ disconnect",
                                  "",
                                  {"C:\\backup\\", "disconnect"}},
                    ArgumentsCase{"Apostrophe",
                                  "args.sh Bob's transfer %s",
                                  "/pics/00000001.jpg",
                                  {"Bob's", "transfer", "/pics/00000001.jpg"}},
                    ArgumentsCase{"QuotedFolder",
                                  "args.sh \"C:\\My Pictures\\\\\" next",
                                  "",
                                  {"C:\\My Pictures\\", "next"}},
                    ArgumentsCase{"EscapedQuoteRunsOn",
                                  "args.sh \"C:\\My Pictures\\\" next",
                                  "",
                                  {"C:\\My Pictures\" next"}},
                    ArgumentsCase{"PathWithEverything",
                                  "args.sh %s \\backup\\",
                                  "/home/me/My Pictures/it's \"x\" \\.jpg",
                                  {"/home/me/My Pictures/it's \"x\" \\.jpg", "\\backup\\"}},
                    ArgumentsCase{"InQuotes", "args.sh \"%s\"", "C:\\a \"b\\", {"C:\\a \"b\\"}},
                    ArgumentsCase{"PartOfAWord", "args.sh --file=%s", "a b", {"--file=a b"}},
                    ArgumentsCase{"AfterBackslashes", "args.sh \\\\%s", "\"q\"", {"\\\\\"q\""}},
                    ArgumentsCase{"BeforeAQuote", "args.sh %s\"x y\"", "a\\", {"a\\x y"}},
                    ArgumentsCase{"Empty", "args.sh %s end", "", {"", "end"}},
                    ArgumentsCase{"Tab", "args.sh\t%s\tend", "C:\\", {"C:\\", "end"}}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

TEST(SubstitutePlaceholder, KeepsAValueWithBlanksQuotesAndSemicolonsOneArgument) {
  const std::string value = "/pics/My \"Best\" it's; rm x.jpg";
  const std::string commandLine = substitutePlaceholder("copy.sh %s %s", "%s", value);
  EXPECT_EQ(platform::splitArguments(splitCommandLine(commandLine).parameters),
            (Words{value, value}));
}

// Each template's expected arguments, with "%s" standing for the value.
struct PlaceCase {
  std::string commandLine;
  Words arguments;
};

// Computes the expected text without using the function under test. For "--file=%s.jpg" the
// placeholder is found at 7, begin moves to 9, and the tail ".jpg" is added after the loop. The
// search runs over the template and not the result, so a value containing "%s" is not expanded
// again.
std::string insert(const std::string& text, const std::string& value) {
  std::string result;
  std::string::size_type begin = 0;
  for (auto at = text.find("%s"); at != std::string::npos;
       begin = at + 2, at = text.find("%s", begin))
    result += text.substr(begin, at - begin) + value;
  return result + text.substr(begin);
}

// The places differ in what surrounds the placeholder: nothing, quotes, apostrophes, backslashes,
// an escaped quote, or a quote that is not closed before the line ends. A pair of backslashes
// shrinks to one before a closing quote, but both stay when no quote follows.
const PlaceCase places[] = {
    {"run %s", {"%s"}},
    {"run %s %s", {"%s", "%s"}},
    {"run \"%s\"", {"%s"}},
    {"run '%s'", {"'%s'"}},
    {"run --file=%s.jpg", {"--file=%s.jpg"}},
    {"run \"dir/%s\" x%s", {"dir/%s", "x%s"}},
    {"run \\%s", {"\\%s"}},
    {"run \"\\%s\"", {"\\%s"}},
    {"run \"\\\\%s\"", {"\\\\%s"}},
    {"run \\\\%s\\\\", {"\\\\%s\\\\"}},
    {"run \"%s\\\\\"", {"%s\\"}},
    {"run %s\\\"", {"%s\""}},
    {"run %s\"x y\"", {"%sx y"}},
    {"run it's %s", {"it's", "%s"}},
    {"run \"say \\\"%s\\\"\"", {"say \"%s\""}},
    {"run a\\\"b %s", {"a\"b", "%s"}},
    {"it's.sh %s", {"%s"}},
    {"run\t\"%s", {"%s"}},
};

// Substituting and then splitting must give the same words as inserting the value into the
// arguments already split by hand. If the value changed where an argument begins or ends, the two
// lists would differ.
void expectInPlace(const std::string& value) {
  for (const PlaceCase& place : places) {
    const std::string commandLine = substitutePlaceholder(place.commandLine, "%s", value);
    Words expected;
    for (const std::string& argument : place.arguments) expected.push_back(insert(argument, value));
    EXPECT_EQ(platform::splitArguments(splitCommandLine(commandLine).parameters), expected)
        << "template: " << place.commandLine << "\nsubstituted: " << commandLine;
  }
}

TEST(SubstitutePlaceholder, KeepsAwkwardValuesWhereThePlaceholderStood) {
  // The empty string checks that an argument does not vanish, and "%s" that inserted text is not
  // scanned again; the others hold separators, quotes, trailing backslashes and shell characters.
  for (const std::string value :
       {"", "plain", "a b", "'", "\"", "\\", "\\\\", "'\\''", "\"\\\"", "ends\\", "\\starts",
        "$(id) `id` ;|&*", "%s", "line\nbreak\ttab"})
    expectInPlace(value);
}

TEST(SubstitutePlaceholder, KeepsRandomValuesWhereThePlaceholderStood) {
  // The fixed seed gives the same generator sequence on each run, so a failing value can be met
  // again.
  std::mt19937 random(19990817);
  // Mostly characters with a meaning to the splitting rules or to a shell. Both % and s are in it,
  // so the placeholder itself can turn up in a value.
  const std::string alphabet = " \t\n'\"\\$`;*%sab/.";
  std::uniform_int_distribution<int> length(0, 16);
  // Both bounds of the distribution can be drawn, hence the size less one. The length may be 0,
  // which gives an empty value.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 500; ++round) {
    std::string value;
    for (int n = length(random); n > 0; --n) value += alphabet[pick(random)];
    expectInPlace(value);
  }
}

class LaunchScript : public testing::Test {
 protected:
  // The returned function captures this, so it must not be called after the fixture is gone.
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) { log.push_back(line); };
  }

  Words log;
  test::TemporaryDirectory directory;
};

TEST_F(LaunchScript, StartsTheProgramWithTheSubstitutedPathAsOneArgument) {
  // If a shell read this path, the part after the semicolon and the $(...) would create the files
  // x and y. No picture of this name is needed, since the path is only passed on as text.
  const std::string path = directory.path() + "/My Pictures/it's \"a\"; touch " +
                           directory.file("x") + " $(touch " + directory.file("y") + ").jpg";
  // The record's name comes first because the recording program takes its first argument as its
  // output file. Replacing %o before %s keeps the path out of the search for %o.
  const std::string commandLine = substitutePlaceholder(
      substitutePlaceholder(test::recordArgsPath() + "  %o %s", "%o", directory.file("record")),
      "%s", path);
  launchScript(commandLine, false, sink());

  ASSERT_EQ(log.size(), 1u);
  // The two blanks after the program are gone from the logged parameters, and the path appears in
  // its quoted form.
  EXPECT_EQ(log[0], "==> starting background script \"" + test::recordArgsPath() + "\" with \"" +
                        directory.file("record") + " " + platform::quoteArgument(path) + "\"");
  const auto record = test::waitForRecord(directory.file("record"));
  // Stops the test here if no record came, since the next line reads through it.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, Words{path});
  // Neither file exists, so no shell has run the commands inside the path.
  EXPECT_FALSE(std::filesystem::exists(directory.file("x")));
  EXPECT_FALSE(std::filesystem::exists(directory.file("y")));
}

TEST_F(LaunchScript, LogsTheErrorIdWhenTheProgramIsMissing) {
  launchScript(directory.file("missing") + "  first second ", true, sink());
  // The start line is logged before the attempt, so a failed start leaves two lines. The blank at
  // the end of the parameters is still there.
  EXPECT_EQ(log, (Words{"==> starting foreground script \"" + directory.file("missing") +
                            "\" with \"first second \"",
                        "==> cannot start script; error id: 2 (0x02)"}));
}

TEST_F(LaunchScript, AttemptsALineOfBlanksAndLogsTheFailure) {
  // An empty program name is not filtered out beforehand: the attempt is logged with the three
  // blanks as its parameters and then fails like a missing program.
  launchScript("   ", false, sink());
  EXPECT_EQ(log, (Words{"==> starting background script \"\" with \"   \"",
                        "==> cannot start script; error id: 2 (0x02)"}));
}

}  // namespace
