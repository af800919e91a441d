/*
 * Runs the camsim program as a child process and talks to it as a host would. The Camsim class
 * starts it and reads the device path from its first line of output; a SerialHost then opens that
 * path and exchanges frames. A served session ends with SIGTERM and must give exit status 0. The
 * last test instead expects no path and a nonzero status.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/SerialHost.h"
#include "tests/support/Wait.h"

namespace {

using test::Bytes;
using test::SerialHost;

// camsim run as a child, its standard output on a pipe.
class Camsim {
 public:
  explicit Camsim(const std::vector<std::string>& arguments) {
    // Everything the child needs is made before the fork: the test program
    // has other threads, so the child may not allocate.
    std::vector<char*> argv{const_cast<char*>(CAMSIM_PATH)};
    // The pointers borrow the text of the caller's strings, which outlive the constructor and so
    // remain valid until the fork.
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    // The child makes the pipe its standard output and turns into camsim. If execv fails it leaves
    // by _exit(127), which skips the exit handlers inherited from the test program.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      ::execv(CAMSIM_PATH, argv.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // With the parent's write end closed, reading meets the end of file once the child is gone,
    // instead of waiting on.
    output_ = pipeEnds[0];
  }

  ~Camsim() {
    // An empty status_ means the child has not been reaped yet, so it is killed and waited for.
    // After reaping, its process number may belong to another process and must not be signalled.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  // The first line camsim prints, or empty when none comes in time.
  std::string firstLine() {
    std::string line;
    test::waitFor(
        [&] {
          pollfd entry{output_, POLLIN, 0};
          // A poll without waiting keeps the read from blocking, so waitFor can enforce its time
          // limit.
          if (::poll(&entry, 1, 0) <= 0) return false;
          char c = 0;
          // End of file or an error finishes the line as well; a child that exits without printing
          // gives an empty string at once.
          if (::read(output_, &c, 1) != 1) return true;
          if (c == '\n') return true;
          line += c;
          return false;
        },
        std::chrono::seconds(30));
    return line;
  }

  void signal(int number) { ::kill(pid_, number); }

  // The exit status once camsim has ended.
  std::optional<int> exitStatus() {
    test::waitFor(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          // Kept in the member so that the destructor knows the child has been reaped.
          status_ = status;
          return true;
        },
        std::chrono::seconds(30));
    // No value both when the time runs out and when a signal killed the child, so comparing with 0
    // demands a regular exit.
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::optional<int> status_;
};

TEST(Camsim, ServesTheCameraAtThePrintedPathUntilTerminated) {
  Camsim camsim({"--type", "Kodak DC210", "--count", "2"});
  const std::string path = camsim.firstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  SerialHost host(path);
  ASSERT_TRUE(host.isOpen());
  host.send(test::commandFrame(0x7F));
  ASSERT_EQ(host.receive(1), Bytes{0xD1});
  // A control byte, 256 bytes of data and a checksum. The "1 +" in the indexes below steps over
  // the control byte.
  const Bytes info = host.receive(258);
  ASSERT_EQ(info.size(), 258u);
  EXPECT_EQ(info[1 + 1], 6);   // the DC210's type code
  EXPECT_EQ(info[1 + 57], 2);  // two pictures
  host.send({0xD2});
  EXPECT_EQ(host.receive(1), Bytes{0x00});

  camsim.signal(SIGTERM);
  EXPECT_EQ(camsim.exitStatus(), 0);
}

TEST(Camsim, ServesEachDigitaModelWithItsBeacon) {
  for (const std::string type :
       {"Digita", "Kodak DC220", "Kodak DC260", "Kodak DC265", "Minolta Dimage"}) {
    SCOPED_TRACE(type);
    Camsim camsim({"--type", type, "--count", "1"});
    const std::string path = camsim.firstLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    SerialHost host(path);
    ASSERT_TRUE(host.isOpen());
    // The seven bytes come unasked: the host has sent nothing yet.
    const Bytes beacon = host.receive(7);
    ASSERT_EQ(beacon.size(), 7u);
    EXPECT_EQ(beacon[0], 0xA5);
    EXPECT_EQ(beacon[1], 0x5A);
    camsim.signal(SIGTERM);
    EXPECT_EQ(camsim.exitStatus(), 0);
  }
}

// A DC120 holds ".kdc" files made from the sample pictures: the first in its
// memory, the others on its card; packets carry no control byte.
TEST(Camsim, ServesADc120WithKdcFilesInMemoryAndOnTheCard) {
  Camsim camsim({"--type", "Kodak DC120", "--count", "3"});
  SerialHost host(camsim.firstLine());
  ASSERT_TRUE(host.isOpen());
  host.send(test::commandFrame(0x7F));
  ASSERT_EQ(host.receive(1), Bytes{0xD1});
  // One byte less than for the DC210, so the data starts at index 0 and only the checksum follows
  // it.
  const Bytes info = host.receive(257);
  ASSERT_EQ(info.size(), 257u);
  EXPECT_EQ(info[1], 4);
  EXPECT_EQ(info[37], 1);  // in memory
  EXPECT_EQ(info[57], 2);  // on the card
  host.send({0xD2});
  EXPECT_EQ(host.receive(1), Bytes{0x00});

  host.send(test::commandFrame(0x9A));
  ASSERT_EQ(host.receive(1), Bytes{0xD1});
  host.send(test::dataFrame(test::fileBlock("\\MEMORY\\DCP00001.KDC")));
  ASSERT_EQ(host.receive(1), Bytes{0xD2});
  Bytes file;
  // Each packet holds 512 bytes and a checksum, which is cut off. Two of them give 1024 bytes,
  // enough to reach index 707.
  for (int packet = 0; packet < 2; ++packet) {
    const Bytes bytes = host.receive(513);
    ASSERT_EQ(bytes.size(), 513u);
    file.insert(file.end(), bytes.begin(), bytes.end() - 1);
    host.send({0xD2});
  }
  // The start of a big-endian TIFF file.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'M', 'M', 0x00, 0x2A}));
  EXPECT_EQ(file[707], 7);  // a ".kdc" of JPEG compression

  camsim.signal(SIGTERM);
  EXPECT_EQ(camsim.exitStatus(), 0);
}

TEST(Camsim, ServesTheDC240sPicturesInTheirFolders) {
  Camsim camsim({"--type", "Kodak DC240", "--count", "5"});
  const std::string path = camsim.firstLine();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  SerialHost host(path);
  ASSERT_TRUE(host.isOpen());
  host.send(test::commandFrame(0x96));
  ASSERT_EQ(host.receive(2), (Bytes{0xD1, 0x00}));
  host.send(test::commandFrame(0x99, 1));
  ASSERT_EQ(host.receive(1), Bytes{0xD1});
  // The question marks match the three digits before "DC240", so the reply counts folders and not
  // the five pictures.
  host.send(test::dataFrame(test::fileBlock("\\DCIM\\???DC240")));
  ASSERT_EQ(host.receive(1), Bytes{0xD2});
  const Bytes count = host.receive(258);
  ASSERT_EQ(count.size(), 258u);
  EXPECT_EQ(count[1 + 1], 3);  // 100DC240, 101DC240 and the empty 102DC240
  host.send({0xD2});
  EXPECT_EQ(host.receive(1), Bytes{0x00});

  camsim.signal(SIGTERM);
  EXPECT_EQ(camsim.exitStatus(), 0);
}

// Arguments that are missing, unknown or not a number end with status 2, a picture directory that
// does not exist with 1.
TEST(Camsim, RefusesWhatItCannotSimulate) {
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"--type", "Kodak DC999"}, 2},
      {{}, 2},
      {{"--type", "Kodak DC210", "--count", "x"}, 2},
      {{"--type", "Kodak DC210", "--pictures", "/nonexistent/phova"}, 1},
  };
  for (const auto& c : cases) {
    Camsim camsim(c.arguments);
    EXPECT_EQ(camsim.firstLine(), "");
    EXPECT_EQ(camsim.exitStatus(), c.status) << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

}  // namespace
