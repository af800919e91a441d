// 1,000,000 detail lines logged from a second thread while the debug window
// is open. Prints the total time, the time until the list shows every line,
// whether the file holds every line in order, and the longest gap between
// ticks of a 10 ms timer on thread 1 (goal: no stall above 50 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/DebugWindow.h"
#include "app/MainWindow.h"

namespace {

constexpr int lineCount = 1'000'000;

bool fileInOrder(const std::string& path, int& found) {
  std::ifstream in(path, std::ios::binary);
  found = 0;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("] detail line ");
    if (at == std::string::npos) continue;
    if (std::stoi(line.substr(at + 14)) != found) return false;
    ++found;
  }
  return found == lineCount;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir folder;
  const std::string directory = folder.path().toStdString() + "/";
  std::ofstream(directory + "PHOVA.INI")
      << "[PHOVA Main Window]\nx1 = 10\ny1 = 10\nx2 = 610\ny2 = 410\ndebug = 1\n"
         "[Connection Settings]\nCOM Port = 1\nBAUD Rate = 9600\nDirectory = \""
      << directory
      << "\"\nDelete After Transfer = 1\nOverwrite Duplicates = 1\n"
         "Automatically Connect = 0\nTimeout = 3\nExtended Buffer = 0\nCamera Type = 6\n";
  MainWindow window(directory + "PHOVA.INI");
  const int headerRows = window.debugWindow->list->model()->rowCount();

  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });

  qint64 logged = 0;
  std::thread logger;
  QTimer::singleShot(0, [&] {
    clock.start();
    ticker.start();
    logger = std::thread([&] {
      for (int i = 0; i < lineCount; ++i) {
        window.log(std::nullopt, "detail line " + std::to_string(i));
      }
      logged = clock.elapsed();
    });
  });
  QEventLoop loop;
  QTimer done;
  done.setInterval(5);
  QObject::connect(&done, &QTimer::timeout, [&] {
    // At least one of ours beyond the start-up lines and every line listed.
    if (window.debugWindow->list->model()->rowCount() >= headerRows + lineCount) {
      loop.quit();
    }
  });
  done.start();
  loop.exec();
  const qint64 shown = clock.elapsed();
  logger.join();

  int found = 0;
  const bool ordered = fileInOrder(directory + "PHOVA.LOG", found);
  std::printf("lines logged:            %d\n", lineCount);
  std::printf("logging thread finished: %lld ms\n", static_cast<long long>(logged));
  std::printf("all lines in the list:   %lld ms\n", static_cast<long long>(shown));
  std::printf("lines in the file:       %d, %s\n", found, ordered ? "in order" : "OUT OF ORDER");
  std::printf("longest stall of thread 1: %lld ms (goal: at most 50 ms)\n",
              static_cast<long long>(longestGap));
  return ordered ? 0 : 1;
}
