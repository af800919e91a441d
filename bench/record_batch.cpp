// 10,000 records added to the picture container in one batch, with updating
// switched off around the batch and left on: the time until the container
// shows them all (goal: under one second).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/ImageContainer.h"
#include "app/MainWindow.h"

namespace {

constexpr int recordCount = 10'000;

// Both batches run on one window, so the store is emptied first. Rows left from the batch before
// would already satisfy the row count waited for below, and the clock would stop too early.
qint64 addBatch(MainWindow& window, bool updatingOff) {
  window.imageStore.clear();
  // Work still pending from the clear runs here, before the clock starts.
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  if (updatingOff) window.imageStore.setUpdating(false);
  for (int i = 0; i < recordCount; ++i) {
    // Packed FAT date: years since 1980, month, day. For i = 30 this is 19, 7 and 1 + 2, or 3 July
    // 1999; the remainder by 28 keeps the day valid.
    const auto fatDate = static_cast<std::uint16_t>((19 << 9) | (7 << 5) | (1 + i % 28));
    const auto fatTime = static_cast<std::uint16_t>((13 << 11) | ((i % 60) << 5));
    window.imageStore.add(std::make_shared<ImageRecord>("\\DCIM\\",
                                                        "DCP_" + std::to_string(i) + ".JPG",
                                                        300000 + i, fatDate, fatTime, true, false));
  }
  if (updatingOff) window.imageStore.setUpdating(true);
  while (window.container->model()->rowCount() < recordCount) QApplication::processEvents();
  window.container->scrollToBottom();
  // repaint() paints at once, unlike update(), so drawing the last rows counts in the time
  // returned.
  window.container->viewport()->repaint();
  return clock.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the QApplication is constructed, so the variable must be set
  // before that.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir folder;
  const std::string profile = folder.path().toStdString() + "/PHOVA.INI";
  // The unnamed stream closes at the end of the statement, so the profile is complete on disk
  // before the window is given its path.
  std::ofstream(profile) << "[PHOVA Main Window]\nx1 = 10\ny1 = 10\nx2 = 610\ny2 = 410\n"
                            "debug = 0\n";
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());
  MainWindow window(profile);
  QApplication::processEvents();

  const qint64 off = addBatch(window, true);
  const qint64 on = addBatch(window, false);
  std::printf("records per batch:            %d\n", recordCount);
  std::printf("updating off, then on:        %lld ms until shown (goal: under 1000 ms)\n",
              static_cast<long long>(off));
  std::printf("updating left on:             %lld ms until shown (goal: under 1000 ms)\n",
              static_cast<long long>(on));
  // Leaves the temporary folder before its destructor removes it on return.
  QDir::setCurrent(previous);
  return 0;
}
