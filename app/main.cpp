#include <QApplication>
#include <csignal>
#include <string>
#include <vector>

#include "app/Startup.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails with EFBIG, and the transfer with
  // it, instead of the program being killed with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  const QApplication application(argc, argv);
  return runProgram(std::vector<std::string>(argv, argv + argc));
}
