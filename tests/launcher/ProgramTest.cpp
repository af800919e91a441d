/*
 * Checks how a parameter text is split into arguments, how one argument is quoted so that
 * splitting gives it back, and how a program is started with such a text. The start tests run the
 * real helper record_args: startRecorder puts the quoted output file first, startProgram returns 0
 * or an errno value, and waitForRecord then reads what the helper noted about its arguments,
 * descriptors, priority and session. The fixture gives each of these tests its own temporary
 * directory, so their records do not mix.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/Program.h"
#include "tests/launcher/RecordedStart.h"
#include "tests/launcher/TemporaryDirectory.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  std::string parameters;
  Words words;
};

// PrintToString adds quotes and escapes, so that tabs, backslashes and empty texts can be told
// apart in a failure message.
void PrintTo(const SplitCase& splitCase, std::ostream* out) {
  *out << testing::PrintToString(splitCase.parameters);
}

class SplitArguments : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitArguments, FollowsTheQuoteRules) {
  EXPECT_EQ(platform::splitArguments(GetParam().parameters), GetParam().words);
}

// Blank text gives no argument, but a pair of quotes gives an empty one, so an argument can begin
// without any character. Three quotes open, close and open again, and the end of the text closes
// the last. For the backslash rule, a\\\"b has 2 * 1 + 1 backslashes before the quote and gives
// a\"b.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitArguments,
    testing::Values(
        SplitCase{"", {}}, SplitCase{" \t ", {}}, SplitCase{"a b  c", {"a", "b", "c"}},
        SplitCase{" \ta\tb ", {"a", "b"}},
        // Only blanks and tabs separate.
        SplitCase{"a\nb\vc\fd\re", {"a\nb\vc\fd\re"}},
        SplitCase{"C:\\backup\\ disconnect", {"C:\\backup\\", "disconnect"}},
        SplitCase{"\\\\server\\share\\", {"\\\\server\\share\\"}}, SplitCase{"ends\\", {"ends\\"}},
        SplitCase{"\\", {"\\"}},
        // An apostrophe is an ordinary character.
        SplitCase{"Bob's transfer", {"Bob's", "transfer"}}, SplitCase{"'a b'", {"'a", "b'"}},
        SplitCase{"''", {"''"}},
        // Double quotes group, and toggle wherever they stand.
        SplitCase{"\"a b\" c", {"a b", "c"}}, SplitCase{"a\"b c\"d", {"ab cd"}},
        SplitCase{"\"\"", {""}}, SplitCase{"x \"\" y", {"x", "", "y"}}, SplitCase{"a\"\"b", {"ab"}},
        SplitCase{"\"\"\"", {""}}, SplitCase{"\"a 'b' c\"", {"a 'b' c"}},
        SplitCase{"\"unterminated text", {"unterminated text"}},
        // Backslashes before a double quote: 2n give n and a toggle, 2n+1
        // give n and a literal quote; elsewhere they stand for themselves.
        SplitCase{"a\\\"b", {"a\"b"}}, SplitCase{"a\\\\\"b c\"", {"a\\b c"}},
        SplitCase{"a\\\\\\\"b", {"a\\\"b"}}, SplitCase{"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
        SplitCase{"\"a \\\" b\"", {"a \" b"}}, SplitCase{"\"ends with\\\\\"", {"ends with\\"}},
        SplitCase{"\"C:\\My Pictures\\\" next", {"C:\\My Pictures\" next"}},
        SplitCase{"\"C:\\My Pictures\\\\\" next", {"C:\\My Pictures\\", "next"}},
        SplitCase{"a\\\\b\\\\\\c", {"a\\\\b\\\\\\c"}},
        SplitCase{"$HOME `id` $(id) *.jpg ; a|b & c>d ~",
                  {"$HOME", "`id`", "$(id)", "*.jpg", ";", "a|b", "&", "c>d", "~"}}));

struct QuoteCase {
  std::string value;
  std::string quoted;
};

void PrintTo(const QuoteCase& quoteCase, std::ostream* out) {
  *out << testing::PrintToString(quoteCase.value);
}

class QuoteArgumentForm : public testing::TestWithParam<QuoteCase> {};

// Worked out by hand from the rules.
TEST_P(QuoteArgumentForm, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(platform::quoteArgument(GetParam().value), GetParam().quoted);
}

// A backslash at the end brings quotes even without a blank, and is doubled because it then stands
// before the closing quote: two backslashes become four. Before an inner quote it is doubled and
// one more is added, so a\"b gets three. Elsewhere, as in C:\pics\a.jpg, backslashes stay as they
// are.
INSTANTIATE_TEST_SUITE_P(Cases, QuoteArgumentForm,
                         testing::Values(QuoteCase{"/pics/00000001.jpg", "/pics/00000001.jpg"},
                                         QuoteCase{"C:\\pics\\a.jpg", "C:\\pics\\a.jpg"},
                                         QuoteCase{"it's", "it's"}, QuoteCase{"", "\"\""},
                                         QuoteCase{"a b", "\"a b\""},
                                         QuoteCase{"C:\\backup\\", "\"C:\\backup\\\\\""},
                                         QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                                         QuoteCase{"a\\\"b", "\"a\\\\\\\"b\""},
                                         QuoteCase{"\\\\", "\"\\\\\\\\\""}));

// The value must come back as one argument also between others.
void expectRoundTrip(const std::string& value) {
  const std::string quoted = platform::quoteArgument(value);
  // An empty value must give one empty argument here, not an empty list.
  EXPECT_EQ(platform::splitArguments(quoted), Words{value}) << "quoted: " << quoted;
  // A missing closing quote would pass the check above, since the end of the text also ends a
  // quoted part. Here it would swallow the tab and the word last.
  EXPECT_EQ(platform::splitArguments("first " + quoted + "\tlast"), (Words{"first", value, "last"}))
      << "quoted: " << quoted;
}

TEST(QuoteArgument, GivesBackEveryByteValue) {
  // The counter is an int because an eight-bit one could not reach 256 and the loop would not end.
  // Zero bytes are included, so the strings are built with explicit lengths.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    expectRoundTrip(std::string(1, c));
    expectRoundTrip(std::string("a") + c + "b");
    // A run matters for backslashes, whose meaning depends on how many stand before a quote.
    expectRoundTrip(std::string(3, c));
  }
}

TEST(QuoteArgument, GivesBackAwkwardValues) {
  for (const std::string value :
       {"", "'", "''", "\"", "\\", "\\\\", " ", "a b", "'\\''", "\\'", "it's \"quoted\" \\here",
        "$(rm -rf x)", "`id`", "a;b", "*", "line\nbreak", "trailing\\"})
    expectRoundTrip(value);
}

TEST(QuoteArgument, GivesBackRandomTexts) {
  // The fixed seed repeats the same texts with the same standard library, so a failure can be
  // reproduced.
  std::mt19937 random(20240501);
  const std::string special = " \t\n\v\f\r'\"\\$`;*%&|<>";
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> anyByte(0, 255);
  // Both limits of the distribution are included, hence the size less one.
  std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string value;
    for (int n = length(random); n > 0; --n)
      value += random() % 2 ? special[pick(random)] : static_cast<char>(anyByte(random));
    expectRoundTrip(value);
  }
}

// With WNOHANG, waitpid gives 0 while a child still runs and a process number for one that has
// ended. Only -1 with ECHILD means that there is no child of either kind.
bool hasNoChildren() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class StartProgram : public testing::Test {
 protected:
  std::string output(const std::string& name = "record") const { return directory.file(name); }

  // Starts record_args writing to output(name), with the given arguments.
  int startRecorder(const Words& arguments, bool foreground, const std::string& name = "record",
                    const std::string& program = test::recordArgsPath()) {
    // The output file goes first because record_args takes it from there; it is not among the
    // recorded arguments.
    std::string parameters = platform::quoteArgument(output(name));
    for (const std::string& argument : arguments) {
      parameters += ' ';
      parameters += platform::quoteArgument(argument);
    }
    return platform::startProgram(program, parameters, foreground);
  }

  test::TemporaryDirectory directory;
};

TEST_F(StartProgram, PassesArgumentsUnchangedAndRunsNothingElse) {
  // The value has three ways to run touch in a shell: after a semicolon, in $( ) and in
  // backquotes. Each would create its own file, so the x, y or z found below tells which one took
  // effect.
  const std::string dangerous = directory.path() + "/My Pictures/it's \"a\"; touch " +
                                directory.file("x") + "; $(touch " + directory.file("y") +
                                ") `touch " + directory.file("z") + "` *\n\\.jpg";
  ASSERT_EQ(startRecorder({dangerous, "plain", ""}, false), 0);
  const auto record = test::waitForRecord(output());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, (Words{dangerous, "plain", ""}));
  for (const char* name : {"x", "y", "z"})
    EXPECT_FALSE(std::filesystem::exists(directory.file(name))) << name;
}

TEST_F(StartProgram, SplitsTheParameterText) {
  // The text is passed as it stands, since startRecorder would quote each argument. The
  // apostrophes do not group, so two words arrive as two arguments; the closing pair of quotes
  // gives an empty one, and the blank after it gives none.
  ASSERT_EQ(platform::startProgram(test::recordArgsPath(),
                                   platform::quoteArgument(output()) +
                                       "  one 'two words' \"say \\\"hi\\\"\" C:\\back\\ \"\" ",
                                   true),
            0);
  const auto record = test::waitForRecord(output());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, (Words{"one", "'two", "words'", "say \"hi\"", "C:\\back\\", ""}));
}

TEST_F(StartProgram, LeavesNoChildBehind) {
  ASSERT_EQ(startRecorder({}, false), 0);
  // Checked at once, when the helper may still be running, and again after its record has arrived:
  // it must not be our child at either time.
  EXPECT_TRUE(hasNoChildren());
  ASSERT_TRUE(test::waitForRecord(output()));
  EXPECT_TRUE(hasNoChildren());
}

TEST_F(StartProgram, HandsOnNoDescriptorOfOurs) {
  // Opened without O_CLOEXEC, so it would pass through exec unless the start prevents that.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  ASSERT_EQ(startRecorder({}, false), 0);
  ::close(inheritable);
  const auto record = test::waitForRecord(output());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->facts.at("fds"), "");
}

// The connection thread runs raised; a script it starts must not.
TEST_F(StartProgram, AProgramStartedFromARaisedThreadRunsAtTheProcessPriority) {
  // On Linux the nice value belongs to a thread, and a new process takes that of the thread that
  // creates it. From 0 the thread goes to -5, and the program must still report 0.
  const int processPriority = ::getpriority(PRIO_PROCESS, ::getpid());
  int started = -1;
  bool raised = false;
  std::thread([&] {
    raised = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), processPriority - 5) == 0;
    if (raised) started = startRecorder({}, false);
  }).join();
  // Lowering a nice value needs a privilege, so the test is skipped without it. Both results are
  // read only after the join.
  if (!raised) GTEST_SKIP() << "this user cannot raise a thread's priority";
  ASSERT_EQ(started, 0);
  const auto record = test::waitForRecord(output());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->facts.at("nice"), std::to_string(processPriority));
}

TEST_F(StartProgram, FindsABareNameOnThePath) {
  // Copied before setenv, which may make the pointer from getenv invalid; a null pointer must not
  // reach the string either.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string helperDirectory =
      std::filesystem::path(test::recordArgsPath()).parent_path().string();
  ::setenv("PATH", (helperDirectory + ":" + oldPath).c_str(), 1);
  // The result is kept and PATH put back before the assertion, because a failed ASSERT leaves the
  // test at once.
  const int result = startRecorder({"found"}, false, "record", "record_args");
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(result, 0);
  const auto record = test::waitForRecord(output());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, Words{"found"});
}

// Our standard input becomes a terminal for the time of a test, so that the
// started program's own standard input shows whether it was replaced.
class TerminalAsStandardInput {
 public:
  TerminalAsStandardInput() {
    // On failure saved_ stays -1, so active() gives false and the destructor leaves standard input
    // alone.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    saved_ = ::dup(0);
    ::dup2(slave_, 0);
  }
  // A copy would restore and close the same descriptors a second time.
  TerminalAsStandardInput(const TerminalAsStandardInput&) = delete;
  TerminalAsStandardInput& operator=(const TerminalAsStandardInput&) = delete;
  ~TerminalAsStandardInput() {
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool active() const { return saved_ >= 0 && ::isatty(0); }

 private:
  int master_ = -1;
  int slave_ = -1;
  int saved_ = -1;
};

// StartProgram already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StartProgramStreams : public StartProgram, public testing::WithParamInterface<bool> {};

TEST_P(StartProgramStreams, DetachesFromOurTerminalAndSession) {
  const bool foreground = GetParam();
  // Device and inode number identify an open file whatever its descriptor number, so the program's
  // streams can be compared with ours.
  const std::string null = [] {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string identity = test::identityOf(fd);
    ::close(fd);
    return identity;
  }();
  const std::string ourOutput = test::identityOf(1);
  const std::string ourError = test::identityOf(2);
  {
    // The block limits the terminal to the start. Its destructor restores standard input also when
    // an assertion leaves the test early.
    const TerminalAsStandardInput terminal;
    ASSERT_TRUE(terminal.active());
    ASSERT_EQ(startRecorder({}, foreground), 0);
  }
  const auto record = test::waitForRecord(output());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->facts.at("stdin-tty"), "0");
  EXPECT_EQ(record->facts.at("controlling-tty"), "0");
  // A process in a new session starts without a controlling terminal, which fits the 0 above.
  EXPECT_NE(record->facts.at("sid"), std::to_string(::getsid(0)));
  EXPECT_EQ(record->facts.at("fd0"), null);
  // Standard input is /dev/null in both modes; only output and error depend on foreground.
  EXPECT_EQ(record->facts.at("fd1"), foreground ? ourOutput : null);
  EXPECT_EQ(record->facts.at("fd2"), foreground ? ourError : null);
}

INSTANTIATE_TEST_SUITE_P(ForegroundAndBackground, StartProgramStreams, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "foreground" : "background";
                         });

TEST_F(StartProgram, ReportsWhyAStartFailed) {
  const std::string notExecutable = directory.file("not-executable");
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // mode changes. Without any execute bit, exec refuses it with EACCES.
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  ::chmod(notExecutable.c_str(), 0644);
  struct Failure {
    std::string program;
    std::string parameters;
    int error;
  };
  // The explicit lengths keep the zero bytes in the strings. As a C string the name would end
  // after record_args and the argument after a, so both must be refused with EINVAL rather than
  // cut short.
  const Failure failures[] = {
      {"", "x", ENOENT},
      {directory.file("missing"), "", ENOENT},
      {"phova-no-such-program", "", ENOENT},
      {notExecutable, "", EACCES},
      {directory.path(), "", EACCES},
      {std::string("record_args\0x", 13), "", EINVAL},
      {test::recordArgsPath(), platform::quoteArgument(std::string("a\0b", 3)), EINVAL},
  };
  for (const Failure& failure : failures) {
    EXPECT_EQ(platform::startProgram(failure.program, failure.parameters, true), failure.error)
        << failure.program;
    EXPECT_TRUE(hasNoChildren());
  }
}

TEST_F(StartProgram, StartsFromSeveralThreadsAtOnce) {
  constexpr int threads = 8;
  constexpr int startsEach = 5;
  // Each start has its own slot, so the threads need no lock: thread 2, start 3 writes 2 * 5 + 3 =
  // 13. A slot left at -1 shows a start that did not report.
  std::vector<int> results(threads * startsEach, -1);
  {
    // The jthreads join when the vector leaves the block, so the results and the child check below
    // come after the last start.
    std::vector<std::jthread> starters;
    for (int t = 0; t < threads; ++t)
      starters.emplace_back([&, t] {
        for (int s = 0; s < startsEach; ++s) {
          const int n = t * startsEach + s;
          results[n] = startRecorder({"start " + std::to_string(n)}, false, std::to_string(n));
        }
      });
  }
  EXPECT_TRUE(hasNoChildren());
  for (int n = 0; n < threads * startsEach; ++n) {
    EXPECT_EQ(results[n], 0) << n;
    const auto record = test::waitForRecord(output(std::to_string(n)));
    ASSERT_TRUE(record) << n;
    EXPECT_EQ(record->arguments, Words{"start " + std::to_string(n)});
    // An empty list also shows that no descriptor another thread had open during its own start was
    // handed on.
    EXPECT_EQ(record->facts.at("fds"), "") << n;
  }
}

}  // namespace
