// 65,535 pictures of one name, as a camera with empty slots or a hostile one
// lists them (goal: listed in under one second):
// - the picture store alone: the records made (their date texts included),
//   then added one by one, each numbered "~2", "~3", ... to a name of its
//   own;
// - the Digita, DC120 and DC240 drivers alone (a host that keeps only the
//   pictures and the settings) against an unpaced simulated camera: the
//   picture list from its command to the last record, the camera's making
//   and sending of the list included; beside it the same list with 65,535
//   names of their own, so that the difference is the naming's share.

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/QuietHost.h"
#include "bench/support/TransferBench.h"
#include "camera/drivers/DC120Camera.h"
#include "camera/drivers/DC240Camera.h"
#include "camera/drivers/DigitaCamera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/DigitaSimulator.h"
#include "sim/KodakSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t pictureCount = 65'535;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds to make the records (their date texts included) and to add
// them, and whether each got a name of its own.
struct StoreFigures {
  double made = 0;
  double added = 0;
  bool distinct = false;
};

StoreFigures storeAlone() {
  StoreFigures figures;
  auto before = Clock::now();
  std::vector<ImageStore::RecordPtr> made;
  made.reserve(pictureCount);
  for (std::size_t i = 0; i < pictureCount; ++i) {
    made.push_back(std::make_shared<ImageRecord>("\\DCIM\\", "PIC.JPG", 1, 0, 0, true, false));
  }
  figures.made = secondsSince(before);
  ImageStore store;
  before = Clock::now();
  store.setUpdating(false);
  for (auto& record : made) store.add(std::move(record));
  store.setUpdating(true);
  figures.added = secondsSince(before);
  const auto records = store.records();
  figures.distinct = store.fileName(*records.back()) == "PIC~65535.JPG";
  return figures;
}

std::vector<sim::Picture> pictures(bool sameName, const char* extension, bool inMemory,
                                   const char* folder) {
  std::vector<sim::Picture> made(pictureCount);
  for (std::size_t i = 0; i < made.size(); ++i) {
    // Appended rather than joined: GCC 12 warns wrongly about the join.
    std::string name(1, 'P');
    if (sameName) {
      name += "IC";
    } else {
      const std::string digits = std::to_string(i + 1);
      name.append(7 - digits.size(), '0');
      name += digits;
    }
    name += extension;
    made[i].name = std::move(name);
    made[i].bytes = {0x42};
    made[i].inMemory = inMemory;
    made[i].folder = folder;
  }
  return made;
}

// The driver's list against the camera, with what it takes to get there
// first; the seconds of the list alone, or a negative figure when it did not
// list every picture.
template <class Driver>
double listing(sim::SimulatedCamera& camera, std::uint16_t cameraType) {
  camera.setPacing(false);
  camera.start();
  QTemporaryDir folder;
  bench::QuietHost host(folder.path().toStdString() + "/PHOVA.INI");
  auto& settings = host.settings();
  settings.cameraType = cameraType;
  settings.advancedCOMPort = 1;
  settings.advancedCOMPortName = camera.devicePath();
  settings.directory = folder.path().toStdString() + "/";
  settings.baudRate = 115200;
  settings.timeout = 10;
  Driver driver(host);
  if (!driver.openConnection(9600) || !driver.openCard() || !driver.getCameraInfo()) return -1;
  const auto before = Clock::now();
  const int listed = driver.getImageList();
  const double seconds = secondsSince(before);
  driver.closeCard();
  const bool whole = listed == 1 && host.pictures().count() == pictureCount;
  driver.closeConnection();
  return whole ? seconds : -1;
}

double listDigita(bool sameName) {
  sim::DigitaSimulator camera;
  camera.setPictures(pictures(sameName, ".JPG", false, ""));
  return listing<DigitaCamera>(camera, 1);
}

double listDC120(bool sameName) {
  sim::KodakSimulator camera(sim::KodakFlavour::dc120());
  camera.setPictures(pictures(sameName, ".KDC", true, ""));
  return listing<DC120Camera>(camera, 4);
}

double listDC240(bool sameName) {
  sim::KodakSimulator camera(sim::KodakFlavour::dc240());
  camera.setFolders({"100DC240"});
  camera.setPictures(pictures(sameName, ".JPG", false, "100DC240"));
  return listing<DC240Camera>(camera, 9);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Application application(argc, argv);

  const StoreFigures store = storeAlone();
  std::printf("%zu pictures of one name (goal: listed in under 1 s)\n\n", pictureCount);
  std::printf("picture store alone: records made %8.3f s, added %8.3f s%s\n\n", store.made,
              store.added, store.distinct ? "" : "  (NAMES NOT AS EXPECTED)");
  std::printf("driver's list, unpaced line   one name   names of their own\n");
  const struct {
    const char* name;
    double (*measure)(bool sameName);
  } families[] = {{"Digita", listDigita}, {"Kodak DC120", listDC120}, {"Kodak DC240", listDC240}};
  for (const auto& family : families) {
    const double same = family.measure(true);
    const double own = family.measure(false);
    std::printf("%-28s %8.3f s   %8.3f s\n", family.name, same, own);
    std::fflush(stdout);
  }
  return 0;
}
