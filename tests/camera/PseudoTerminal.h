#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// The far end of a serial line: the master side of a pseudo-terminal whose
// slave the program opens by path. A descriptor on the slave is kept open so
// that the line never hangs up between the program's opens.
class PseudoTerminal {
 public:
  PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();

  const std::string& slavePath() const { return slavePath_; }

  void send(const std::vector<std::uint8_t>& bytes);
  // What arrives within the time-out, up to length bytes.
  std::vector<std::uint8_t> receive(std::size_t length,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The bit rate the program has set on its side of the line.
  std::uint32_t hostBitRate() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace test
