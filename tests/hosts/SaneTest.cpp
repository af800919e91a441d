// SANE's dc25 backend, written against the real camera, run through
// scanimage against the simulated DC25: a thumbnail byte for byte, and a
// whole picture.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sim/KodakDC25Flavour.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/hosts/HostSession.h"

namespace {

using namespace std::chrono_literals;
using hosts::Bytes;
using hosts::HostRun;
using hosts::HostSession;

// A binary PNM (P6) picture: its size and its pixels.
struct Pnm {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

// The header is "P6", the width, the height and 255, separated by white
// space, with "#" comments between; one byte of white space, then the
// pixels.
std::optional<Pnm> readPnm(const Bytes& file) {
  std::size_t at = 0;
  const auto skipSpace = [&] {
    for (;;) {
      while (at < file.size() && std::isspace(file[at])) ++at;
      if (at < file.size() && file[at] == '#') {
        while (at < file.size() && file[at] != '\n') ++at;
      } else {
        return;
      }
    }
  };
  const auto number = [&]() -> std::optional<int> {
    skipSpace();
    int value = 0;
    const std::size_t from = at;
    while (at < file.size() && std::isdigit(file[at]) && at - from < 6)
      value = value * 10 + (file[at++] - '0');
    if (at == from) return std::nullopt;
    return value;
  };
  if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return std::nullopt;
  at = 2;
  const auto width = number();
  const auto height = number();
  const auto maximum = number();
  if (!width || !height || maximum != 255 || at >= file.size()) return std::nullopt;
  ++at;
  return Pnm{*width, *height, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end())};
}

TEST(SaneDC25, ScanimageTakesAThumbnailByteForByteAndAWholePicture) {
  ASSERT_TRUE(hosts::installed(SCANIMAGE_PATH)) << "scanimage is missing; ./test.sh installs it";
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  HostSession session(std::string(info->test_suite_name()) + "." + info->name());
  sim::KodakSimulator camera(sim::KodakFlavour::dc25());
  auto pictures = sim::makeSamplePictures(3);
  pictures[0].inMemory = pictures[1].inMemory = true;
  camera.setPictures(pictures);
  camera.start();

  // The backend's configuration names the camera's port.
  const std::string config = session.folder() + "/sane";
  std::filesystem::create_directories(config);
  std::ofstream(config + "/dll.conf") << "dc25\n";
  std::ofstream(config + "/dc25.conf") << "port=" << camera.devicePath() << "\nbaud=115200\n";
  QProcessEnvironment environment;
  environment.insert("SANE_CONFIG_DIR", QString::fromStdString(config));
  environment.insert("SANE_DEBUG_DC25", "255");
  const auto scan = [&](const QStringList& options) {
    return session.run(SCANIMAGE_PATH,
                       QStringList{"-d", "dc25", "--image", "1", "--format=pnm"} + options, 60s,
                       environment);
  };
  const auto failure = [&](const HostRun& run) {
    return "finished: " + std::to_string(run.finished) + ", exit code " +
           std::to_string(run.exitCode) + "\n" + session.tail(session.lastOutput());
  };

  // The first picture in the memory; its thumbnail's 60 rows that show it.
  const HostRun thumbnail = scan({"--thumbs=yes", "-o", "thumbnail.pnm"});
  ASSERT_TRUE(thumbnail.finished && thumbnail.exitCode == 0) << failure(thumbnail);
  const auto small = readPnm(session.file("thumbnail.pnm"));
  ASSERT_TRUE(small) << failure(thumbnail);
  EXPECT_EQ(small->width, 80);
  EXPECT_EQ(small->height, 60);
  const Bytes held = sim::dc25::thumbnail(pictures[0]);
  EXPECT_TRUE(small->pixels == Bytes(held.begin(), held.begin() + 80 * 60 * 3))
      << failure(thumbnail);

  const HostRun picture = scan({"-o", "picture.pnm"});
  ASSERT_TRUE(picture.finished && picture.exitCode == 0) << failure(picture);
  const auto whole = readPnm(session.file("picture.pnm"));
  ASSERT_TRUE(whole) << failure(picture);
  EXPECT_GT(whole->width, 80);
  EXPECT_GT(whole->height, 60);
  EXPECT_EQ(whole->pixels.size(), static_cast<std::size_t>(whole->width) * whole->height * 3);
}

}  // namespace
