// camsim: one simulated camera on a pseudo-terminal, for trying the program
// without a camera. Prints the device path to open and serves until it is
// interrupted.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "models/CameraModel.h"
#include "sim/DigitaSimulator.h"
#include "sim/KdcPictures.h"
#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "sim/ProjectOSimulator.h"
#include "sim/SamplePictures.h"

namespace {

constexpr std::size_t defaultCount = 12;

// The simulated camera of a model, holding the pictures; none when its
// family has no simulated camera (yet).
using Maker = std::unique_ptr<sim::SimulatedCamera> (*)(const CameraModel& model,
                                                        std::vector<sim::Picture> pictures);

std::unique_ptr<sim::SimulatedCamera> makeKodak(const CameraModel& model,
                                                std::vector<sim::Picture> pictures) {
  const sim::KodakFlavour* flavour = sim::KodakFlavour::find(model.name);
  if (!flavour) return nullptr;
  auto camera = std::make_unique<sim::KodakSimulator>(*flavour);
  camera->setPictures(std::move(pictures));
  return camera;
}

// The DC25 keeps pictures in its own memory as well as on its card: the
// first half of them in memory, the rest on the card.
std::unique_ptr<sim::SimulatedCamera> makeKodakDC25(const CameraModel& model,
                                                    std::vector<sim::Picture> pictures) {
  for (std::size_t i = 0; i < pictures.size() / 2; ++i) pictures[i].inMemory = true;
  return makeKodak(model, std::move(pictures));
}

// The DC120 keeps ".kdc" files, in its memory and on its card.
std::unique_ptr<sim::SimulatedCamera> makeDC120(const CameraModel& model,
                                                std::vector<sim::Picture> pictures) {
  return makeKodak(model, sim::dc120Pictures(std::move(pictures)));
}

// An mhbs chosen at random, told on the standard error.
std::unique_ptr<sim::SimulatedCamera> makeDigita(const CameraModel& model,
                                                 std::vector<sim::Picture> pictures) {
  sim::DigitaSetup setup;
  setup.cameraType = cameraTypeNamed(model.name).value_or(1);
  setup.mhbs = sim::DigitaSetup::randomMhbs();
  auto camera = std::make_unique<sim::DigitaSimulator>(setup);
  camera->setPictures(std::move(pictures));
  std::fprintf(stderr, "camsim: mhbs %u\n", static_cast<unsigned>(camera->setup().mhbs));
  return camera;
}

std::unique_ptr<sim::SimulatedCamera> makeProjectO(const CameraModel&,
                                                   std::vector<sim::Picture> pictures) {
  auto camera = std::make_unique<sim::ProjectOSimulator>();
  camera->setPictures(std::move(pictures));
  return camera;
}

// The DC240/DC280 keeps its pictures in a tree of folders.
std::unique_ptr<sim::SimulatedCamera> makeKodakTree(const CameraModel& model,
                                                    std::vector<sim::Picture> pictures) {
  const sim::KodakFlavour* flavour = sim::KodakFlavour::find(model.name);
  if (!flavour) return nullptr;
  auto camera = std::make_unique<sim::KodakSimulator>(*flavour);
  sim::fillTreeCard(*camera, std::move(pictures));
  return camera;
}

// One row per camera family that has a simulated camera.
struct Family {
  CameraFamily family;
  Maker make;
};

constexpr Family families[] = {
    {CameraFamily::kodakDC120, makeDC120},     {CameraFamily::kodakDC210, makeKodak},
    {CameraFamily::kodakDC25, makeKodakDC25},  {CameraFamily::projectO, makeProjectO},
    {CameraFamily::kodakDC240, makeKodakTree}, {CameraFamily::digita, makeDigita},
};

Maker makerOf(CameraFamily family) {
  for (const Family& entry : families) {
    if (entry.family == family) return entry.make;
  }
  return nullptr;
}

int usage() {
  std::fprintf(stderr,
               "usage: camsim --type NAME [--pictures DIR] [--count N] [--pace]\n"
               "  --type NAME     camera type as the program lists it, e.g. \"Kodak DC210\"\n"
               "  --pictures DIR  serve the files of DIR instead of made-up pictures\n"
               "  --count N       number of pictures (default %zu)\n"
               "  --pace          send and receive at the line's bit rate\n",
               defaultCount);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string type;
  std::string folder;
  long count = -1;
  bool pace = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--type" && hasValue) {
      type = argv[++i];
    } else if (option == "--pictures" && hasValue) {
      folder = argv[++i];
    } else if (option == "--count" && hasValue) {
      char* end = nullptr;
      count = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || count < 0 || count > 65535) return usage();
    } else if (option == "--pace") {
      pace = true;
    } else {
      return usage();
    }
  }
  if (type.empty()) return usage();
  const auto cameraType = cameraTypeNamed(type);
  if (!cameraType) {
    std::fprintf(stderr, "camsim: unknown camera type \"%s\"; the types are:\n", type.c_str());
    for (const CameraModel& model : cameraModels()) {
      std::fprintf(stderr, "  %.*s\n", static_cast<int>(model.name.size()), model.name.data());
    }
    return 2;
  }
  const CameraModel& model = *cameraModel(*cameraType);
  const Maker make = makerOf(model.family);

  // The serving thread must not take the signals meant for the wait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::vector<sim::Picture> pictures;
    if (folder.empty()) {
      pictures =
          sim::makeSamplePictures(count < 0 ? defaultCount : static_cast<std::size_t>(count));
    } else {
      pictures = sim::loadPictures(folder);
      if (count >= 0 && pictures.size() > static_cast<std::size_t>(count)) {
        pictures.resize(static_cast<std::size_t>(count));
      }
    }
    const auto camera = make ? make(model, std::move(pictures)) : nullptr;
    if (!camera) {
      std::fprintf(stderr, "camsim: \"%s\" is not simulated yet\n", type.c_str());
      return 1;
    }
    camera->setPacing(pace);
    camera->start();
    std::printf("%s\n", camera->devicePath().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "camsim: %s\n", error.what());
    return 1;
  }
  return 0;
}
