#include <QApplication>
#include <string>
#include <vector>

#include "app/Startup.h"

int main(int argc, char** argv) {
  const QApplication application(argc, argv);
  return runProgram(std::vector<std::string>(argv, argv + argc));
}
