// 65,535 picture records, the most a camera's 16-bit count can list, added
// to the picture container as a picture list adds them: the memory the
// program holds for them before any thumbnail has arrived (goal: under
// 200 MB), and the time until the container shows them all.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/ImageContainer.h"
#include "app/MainWindow.h"

namespace {

constexpr int recordCount = 65'535;

// Resident memory of the process, in MB.
double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir folder;
  const std::string profile = folder.path().toStdString() + "/PHOVA.INI";
  std::ofstream(profile) << "[PHOVA Main Window]\nx1 = 10\ny1 = 10\nx2 = 610\ny2 = 410\n"
                            "debug = 0\n";
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());
  {
    MainWindow window(profile);
    QApplication::processEvents();
    const double before = residentMegabytes();

    QElapsedTimer clock;
    clock.start();
    window.imageStore.setUpdating(false);
    for (int i = 0; i < recordCount; ++i) {
      const auto fatDate = static_cast<std::uint16_t>((19 << 9) | (7 << 5) | (1 + i % 28));
      const auto fatTime = static_cast<std::uint16_t>((13 << 11) | ((i % 60) << 5));
      window.imageStore.add(std::make_shared<ImageRecord>(
          "\\PCCARD\\DCIMAGES\\", "DCP" + std::to_string(10000 + i) + ".JPG", 300000 + i, fatDate,
          fatTime, true, false));
    }
    window.imageStore.setUpdating(true);
    while (window.container->model()->rowCount() < recordCount) QApplication::processEvents();
    window.container->scrollToBottom();
    window.container->viewport()->repaint();
    const qint64 shown = clock.elapsed();
    const double after = residentMegabytes();

    std::printf("records:                      %d\n", recordCount);
    std::printf("memory held for them:         %.1f MB (goal: under 200 MB)\n", after - before);
    std::printf("until the container shows them: %lld ms\n", static_cast<long long>(shown));
  }
  QDir::setCurrent(previous);
  return 0;
}
