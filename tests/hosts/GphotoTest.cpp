// Debian's gphoto2, whose kodak_dc240 and sierra camera libraries were
// written against real cameras, run against the simulated ones: it must
// list, download every picture and thumbnail byte for byte, and delete.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "sim/KodakDC240Flavour.h"
#include "sim/KodakSimulator.h"
#include "sim/ProjectOSimulator.h"
#include "sim/SamplePictures.h"
#include "tests/hosts/HostSession.h"

namespace {

using namespace std::chrono_literals;
using hosts::Bytes;
using hosts::HostRun;
using hosts::HostSession;

std::string testName() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// One gphoto2 session on the camera's port, its debug log in the session's
// folder under the label.
HostRun gphoto2(HostSession& session, const std::string& device, const std::string& camera,
                const std::string& label, const QStringList& actions, std::chrono::seconds bound) {
  QStringList arguments{
      "--camera",
      QString::fromStdString(camera),
      "--port",
      QString::fromStdString("serial:" + device),
      "--debug",
      QString::fromStdString("--debug-logfile=" + session.folder() + "/" + label + ".log")};
  arguments += actions;
  return session.run(GPHOTO2_PATH, arguments, bound);
}

// What to look at when a session failed.
std::string failure(const HostSession& session, const HostRun& run, const std::string& label) {
  return "finished: " + std::to_string(run.finished) + ", exit code " +
         std::to_string(run.exitCode) + "\n" + session.tail(session.lastOutput()) +
         session.tail(label + ".log");
}

bool lists(const HostRun& run, const std::string& name) {
  return run.output.find(name) != std::string::npos;
}

// gphoto2 keeps every byte of the last packet: the file is the bytes, then
// the rest of the last packet of that many data bytes.
void expectInPackets(const Bytes& file, const Bytes& held, std::size_t packetData,
                     const std::string& name) {
  const std::size_t packets = (held.size() + packetData - 1) / packetData;
  EXPECT_EQ(file.size(), packets * packetData) << name;
  ASSERT_GE(file.size(), held.size()) << name;
  EXPECT_TRUE(std::equal(held.begin(), held.end(), file.begin())) << name;
}

// The thumbnail gphoto2 saves with a picture.
std::string thumbnailName(const std::string& picture) {
  return "thumb_" + picture.substr(0, picture.rfind('.')) + ".jpg";
}

// gphoto2's sierra library, now and then, streams a thumbnail's packets
// into the file and then writes the whole thumbnail after them once more (its
// debug log shows the writes); the camera sent it once all the same.
bool isThumbnail(const Bytes& file, const Bytes& held) {
  Bytes twice = held;
  twice.insert(twice.end(), held.begin(), held.end());
  return file == held || file == twice;
}

struct KodakCase {
  const char* name;
  const sim::KodakFlavour* flavour;
  const char* camera;
};

void PrintTo(const KodakCase& c, std::ostream* os) { *os << c.name; }

class GphotoKodak : public testing::TestWithParam<KodakCase> {
 protected:
  // The card as the camera leaves it, each picture with its thumbnail.
  void fill(sim::KodakSimulator& camera) {
    auto pictures = sim::makeSamplePictures(3);
    for (auto& picture : pictures) picture.thumbnail = sim::jpegThumbnail(picture.bytes);
    sim::fillTreeCard(camera, std::move(pictures));
  }
};

TEST_P(GphotoKodak, ListsDownloadsEveryPictureAndThumbnailAndDeletesOne) {
  ASSERT_TRUE(hosts::installed(GPHOTO2_PATH)) << "gphoto2 is missing; ./test.sh installs it";
  HostSession session(testName());
  std::vector<sim::Picture> held;
  {
    sim::KodakSimulator camera(*GetParam().flavour);
    fill(camera);
    held = camera.pictures();
    camera.start();
    const HostRun run = gphoto2(session, camera.devicePath(), GetParam().camera, "download",
                                {"-L", "-P", "-T"}, 90s);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << failure(session, run, "download");
    // It asked for 1026-byte packets, 1024 data bytes each.
    for (const sim::Picture& picture : held) {
      EXPECT_TRUE(lists(run, picture.name)) << picture.name;
      expectInPackets(session.file(picture.name), picture.bytes, 1024, picture.name);
      expectInPackets(session.file(thumbnailName(picture.name)), picture.thumbnail, 1024,
                      thumbnailName(picture.name));
    }
  }
  // gphoto2 leaves the camera at its own speed, and no BREAK crosses a
  // pseudo-terminal: the next session has the camera anew, card and all.
  sim::KodakSimulator camera(*GetParam().flavour);
  fill(camera);
  camera.start();
  const sim::Picture& gone = held.front();
  const HostRun run =
      gphoto2(session, camera.devicePath(), GetParam().camera, "delete",
              {"--folder", QString::fromStdString("/DCIM/" + gone.folder), "-d", "1"}, 60s);
  ASSERT_TRUE(run.finished && run.exitCode == 0) << failure(session, run, "delete");
  std::vector<std::string> left;
  for (const sim::Picture& picture : camera.pictures())
    left.push_back(picture.folder + "\\" + picture.name);
  std::vector<std::string> expected;
  for (std::size_t i = 1; i < held.size(); ++i)
    expected.push_back(held[i].folder + "\\" + held[i].name);
  EXPECT_EQ(left, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Models, GphotoKodak,
    testing::Values(KodakCase{"Dc240", &sim::KodakFlavour::dc240(), "Kodak DC240"},
                    KodakCase{"Dc280", &sim::KodakFlavour::dc280(), "Kodak DC280"}),
    [](const auto& info) { return std::string(info.param.name); });

// The "Project 'O'" models gphoto2's sierra library lists, on one camera
// across sessions as a user would run them; each session takes seconds.
class GphotoSierra : public testing::TestWithParam<const char*> {};

TEST_P(GphotoSierra, ListsDownloadsEveryPictureAndThumbnailAndDeletesOne) {
  ASSERT_TRUE(hosts::installed(GPHOTO2_PATH)) << "gphoto2 is missing; ./test.sh installs it";
  HostSession session(testName());
  sim::ProjectOSimulator camera;
  camera.setPictures(sim::makeSamplePictures(3));
  const std::vector<sim::Picture> held = camera.pictures();
  camera.start();
  const std::string model = GetParam();
  const auto session_ = [&](const std::string& label, const QStringList& actions) {
    return gphoto2(session, camera.devicePath(), model, label, actions, 30s);
  };

  const HostRun list = session_("list", {"-L"});
  ASSERT_TRUE(list.finished && list.exitCode == 0) << failure(session, list, "list");
  for (const sim::Picture& picture : held) EXPECT_TRUE(lists(list, picture.name)) << picture.name;

  const HostRun pictures = session_("pictures", {"-P"});
  ASSERT_TRUE(pictures.finished && pictures.exitCode == 0)
      << failure(session, pictures, "pictures");
  for (const sim::Picture& picture : held) {
    EXPECT_EQ(session.file(picture.name), picture.bytes) << picture.name;
  }

  const HostRun thumbnails = session_("thumbnails", {"-T"});
  ASSERT_TRUE(thumbnails.finished && thumbnails.exitCode == 0)
      << failure(session, thumbnails, "thumbnails");
  for (const sim::Picture& picture : held) {
    EXPECT_TRUE(
        isThumbnail(session.file(thumbnailName(picture.name)), camera.thumbnailOf(picture.bytes)))
        << picture.name;
  }

  const HostRun remove = session_("delete", {"-d", "1", "-L"});
  ASSERT_TRUE(remove.finished && remove.exitCode == 0) << failure(session, remove, "delete");
  const auto left = camera.pictures();
  ASSERT_EQ(left.size(), held.size() - 1);
  for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i].name, held[i + 1].name);
  EXPECT_FALSE(lists(remove, held[0].name)) << "listed after its delete";
}

INSTANTIATE_TEST_SUITE_P(Models, GphotoSierra,
                         testing::Values("Olympus C-2000Z", "Epson PhotoPC 600",
                                         "Nikon CoolPix 900"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
