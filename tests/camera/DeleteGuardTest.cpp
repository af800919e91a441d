/*
 * Runs a transfer from a simulated camera for each pairing of a camera family with a way to fail,
 * and looks at what is left on both sides. The fixture starts the family's simulator, connects
 * through the connection thread, and then spoils the transfer with a false size in the list, a
 * fault on the line, or a target that cannot take the file. A false size must be set before
 * connecting, since the list is read then; the transfer faults come after it, so that connecting
 * itself succeeds. Only the undisturbed case may end with the picture gone from the camera.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "camera/Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "sim/DigitaSimulator.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/ProjectOSimulator.h"
#include "tests/support/Files.h"
#include "tests/support/HostFixture.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/Wait.h"

// The one rule of every family that deletes, with "Delete After Transfer"
// on: a picture leaves the camera only once its own bytes are in place
// under its name. However a transfer fails, the camera keeps the picture and
// nothing of it carries the picture's name.
namespace {

enum class Family { dc210, dc240, digita, projectO };
// The three listed sizes spoil the picture list, badPacket and silence the transfer, and the other
// failures the place where the file should go. A new value needs a name in failureName, an entry
// in allCases and a branch in the test that brings it about.
enum class Failure {
  none,
  badPacket,
  listedShort,
  listedLong,
  listedEmpty,
  fullDisk,
  cannotCreate,
  linkBefore,  // a link stands under the picture's name before the transfer
  linkDuring,  // one is planted there while the picture comes
  silence,
};

struct GuardCase {
  Family family;
  Failure failure;
};

const char* familyName(Family family) {
  switch (family) {
    case Family::dc210:
      return "DC210";
    case Family::dc240:
      return "DC240";
    case Family::digita:
      return "Digita";
    case Family::projectO:
      return "ProjectO";
  }
  return "";
}

// These strings become part of the test names, which may hold only letters, digits and underscores
// and must differ from each other.
const char* failureName(Failure failure) {
  switch (failure) {
    case Failure::none:
      return "whole";
    case Failure::badPacket:
      return "badPacket";
    case Failure::listedShort:
      return "listedShort";
    case Failure::listedLong:
      return "listedLong";
    case Failure::listedEmpty:
      return "listedEmpty";
    case Failure::fullDisk:
      return "fullDisk";
    case Failure::cannotCreate:
      return "fileCannotBeCreated";
    case Failure::linkBefore:
      return "linkStandingThere";
    case Failure::linkDuring:
      return "linkPlantedMeanwhile";
    case Failure::silence:
      return "silence";
  }
  return "";
}

// GoogleTest finds this by argument-dependent lookup and prints the case in words instead of as
// raw bytes.
void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << familyName(c.family) << " " << failureName(c.failure);
}

// The false sizes are derived from this: 1000 more gives 7000, and the largest cut, 1904 for
// "Project 'O'", gives 4096.
constexpr std::size_t pictureSize = 6000;
// More than the small file system of the full-disk case holds.
constexpr std::size_t largePictureSize = 200000;

class DeleteGuard : public test::HostFixture, public testing::WithParamInterface<GuardCase> {
 protected:
  // The connection thread goes first, since it may still be using the folder. MNT_DETACH takes the
  // mount out of the tree even while something holds it open, so it is gone before the base class
  // has its turn. Tests without a mount come through here too, hence the flag.
  void TearDown() override {
    deleteCameraThread();
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
    HostFixture::TearDown();
  }

  // The size each family's list gives when it lists the picture short: by
  // whole packets where only the packets can tell (DC210), within the last
  // packet where a second size is there to tell (DC240, Digita), and up to
  // the end of a packet marked as followed by more ("Project 'O'").
  static std::uint32_t shortSize(Family family) {
    switch (family) {
      case Family::dc210:
        // 4976 bytes fill 5 packets of 1024 where 6000 need 6, so a whole packet is left over. A
        // cut of 800 would give 5200, again 6 packets, and the packets could not show the
        // difference.
        return pictureSize - 1024;
      case Family::dc240:
        return pictureSize - 100;
      case Family::digita:
        return pictureSize - 1000;
      case Family::projectO:
        return 4096;
    }
    return 0;
  }

  // An empty listed leaves the size in the list alone, while 0 is a size of its own and lists the
  // picture as empty. Exactly one of the three simulator pointers gets set, which the helpers
  // below depend on.
  void startCamera(Family family, const sim::Picture& picture,
                   std::optional<std::uint32_t> listed) {
    switch (family) {
      case Family::dc210:
      case Family::dc240: {
        kodak_ = &startSimulator<sim::KodakSimulator>(
            family == Family::dc210 ? sim::KodakFlavour::dc210() : sim::KodakFlavour::dc240());
        kodak_->setPictures({picture});
        sim::KodakFaults faults;
        faults.listedSize = listed;
        kodak_->setFaults(faults);
        break;
      }
      case Family::digita: {
        digita_ = &startSimulator<sim::DigitaSimulator>();
        digita_->setPictures({picture});
        sim::DigitaFaults faults;
        faults.listedSize = listed;
        digita_->setFaults(faults);
        break;
      }
      case Family::projectO: {
        projectO_ = &startSimulator<sim::ProjectOSimulator>();
        projectO_->setPictures({picture});
        sim::ProjectOFaults faults;
        faults.reportedPictureSize = listed;
        projectO_->setFaults(faults);
        break;
      }
    }
  }

  // The fault of the transfer itself, set once the list is read; each
  // camera calls before, if given, before each packet of the transfer.
  void breakTransfer(Family family, Failure failure, const std::function<void()>& before) {
    // The hook is installed in every case, so it has to test before: calling an empty
    // std::function throws std::bad_function_call.
    const auto hook = [before](std::size_t) {
      if (before) before();
    };
    const bool bad = failure == Failure::badPacket;
    switch (family) {
      case Family::dc210:
      case Family::dc240: {
        // Built afresh, without the listed size given in startCamera; by now the list has been
        // read and that fault has done its work.
        sim::KodakFaults faults;
        if (bad) faults.badChecksum = {1, true};
        faults.beforePacket = hook;
        kodak_->setFaults(faults);
        break;
      }
      case Family::digita: {
        sim::DigitaFaults faults;
        if (bad) {
          faults.lie = sim::DigitaLie::emptyPacket;
          faults.lieCommand = 0x42;
        }
        faults.beforePacket = hook;
        digita_->setFaults(faults);
        break;
      }
      case Family::projectO: {
        sim::ProjectOFaults faults;
        if (bad) faults.badSum = {1, true};
        faults.beforePacket = hook;
        projectO_->setFaults(faults);
        break;
      }
    }
    if (failure == Failure::silence) {
      sim::LineFaults line;
      // Half of 6000 is 3000, so the line falls silent with the picture begun but not complete,
      // and the host is left waiting for the rest.
      line.silenceAfter = pictureSize / 2;
      simulated().setLineFaults(line);
    }
  }

  // startCamera must have run: when the first two pointers are null, the third is used without a
  // check.
  sim::SimulatedCamera& simulated() const {
    if (kodak_) return *kodak_;
    if (digita_) return *digita_;
    return *projectO_;
  }
  std::size_t picturesHeld() const {
    if (kodak_) return kodak_->pictures().size();
    if (digita_) return digita_->pictures().size();
    return projectO_->pictures().size();
  }

  // A small file system of its own for the transfer folder, where one can
  // be had.
  bool mountSmallFolder() {
    small_ = path("small");
    std::filesystem::create_directory(small_);
    // 64k is 65536 bytes, too little for the picture of 200000. Mounting takes privileges that a
    // plain user lacks; a failure leaves its reason in errno for the skip message, so no call that
    // changes errno may come in between.
    mounted_ = ::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=64k") == 0;
    return mounted_;
  }

  bool anyLine(const std::string& fragment) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
      return line.find(fragment) != std::string::npos;
    });
  }

  std::string small_;
  bool mounted_ = false;
  sim::KodakSimulator* kodak_ = nullptr;
  sim::DigitaSimulator* digita_ = nullptr;
  sim::ProjectOSimulator* projectO_ = nullptr;
};

// The number goes into the camera type setting and has to fit the simulator that startCamera picks
// for the same family.
std::uint16_t cameraTypeOf(Family family) {
  switch (family) {
    case Family::dc210:
      return 6;
    case Family::dc240:
      return 9;
    case Family::digita:
      return 1;
    case Family::projectO:
      return 15;
  }
  return 0;
}

TEST_P(DeleteGuard, TheCameraDeletesAPictureOnlyOnceItsFileIsInPlace) {
  const auto [family, failure] = GetParam();
  if (failure == Failure::fullDisk && !mountSmallFolder()) {
    GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno) << ")";
  }
  sim::Picture picture =
      test::madeUpPictures({failure == Failure::fullDisk ? largePictureSize : pictureSize})[0];
  if (family == Family::dc240) picture.folder = "100DC240";
  std::optional<std::uint32_t> listed;
  if (failure == Failure::listedShort) listed = shortSize(family);
  if (failure == Failure::listedLong) listed = pictureSize + 1000;
  if (failure == Failure::listedEmpty) listed = 0;
  startCamera(family, picture, listed);
  changeSettings([&](ConnectionSettings& settings) {
    settings.cameraType = cameraTypeOf(family);
    settings.baudRate = 115200;
    settings.timeout = 1;
    // With automatic transfers on, connecting would itself queue the transfer before its fault is
    // set.
    settings.autoDownloadThumbnails = 0;
    settings.autoTransferImages = 0;
    settings.overwriteDuplicates = 0;
    settings.deleteAfterTransfer = 1;
  });
  startCameraThread();
  ASSERT_TRUE(test::waitFor([this] { return camera() != nullptr; }));
  camera()->queueRequest(Camera::requestConnect, 0);
  ASSERT_TRUE(waitForIdle());
  ASSERT_TRUE(camera()->isConnected());
  const auto listedRecords = host->store.records();
  // A false size, even 0, must not cost the picture its place in the list, or there would be
  // nothing to transfer.
  ASSERT_EQ(listedRecords.size(), 1u);
  const std::string name = host->store.fileName(*listedRecords[0]);

  // The name is appended without a separator, so each of these strings has to end in a slash. The
  // folder "missing/" is not created, so no file can be opened in it.
  std::string folder = path("");
  if (failure == Failure::fullDisk) folder = small_ + "/";
  if (failure == Failure::cannotCreate) folder = path("missing/");
  changeSettings([&](ConnectionSettings& settings) { settings.directory = folder; });
  const std::string target = folder + name;
  const std::string elsewhere = path("elsewhere");
  if (failure == Failure::linkBefore || failure == Failure::linkDuring) {
    // A transfer that wrote through the link would replace this text, which is read back at the
    // end.
    test::writeFile(elsewhere, "precious");
  }
  if (failure == Failure::linkBefore) {
    ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
  }
  std::function<void()> before;
  if (failure == Failure::linkDuring) {
    // Captures copies, so that a call after the test's locals are gone still finds its strings.
    // The first call plants the link; later ones find it and do nothing, but would plant it again
    // if it had been removed.
    before = [target, elsewhere] {
      std::error_code error;
      if (!std::filesystem::is_symlink(target, error)) {
        ::symlink(elsewhere.c_str(), target.c_str());
      }
    };
  }
  breakTransfer(family, failure, before);
  // Drops what connecting has logged, so that the lines looked for below come from the transfer.
  host->clearLines();

  camera()->queueRequest(Camera::requestTransfer,
                         static_cast<std::uint32_t>(listedRecords[0]->recordNumber));
  ASSERT_TRUE(waitForIdle());

  // The counterpart of the failures: it shows that the delete does happen with these settings, so
  // a picture kept in the other cases is not just a delete that never works.
  if (failure == Failure::none) {
    EXPECT_EQ(fileBytes(name), picture.bytes);
    EXPECT_EQ(picturesHeld(), 0u);
    EXPECT_TRUE(host->store.records().empty());
    const auto all = lines();
    const auto finished = std::find(all.begin(), all.end(), "Finished transfering file.");
    ASSERT_NE(finished, all.end());
    const auto deleting = std::find_if(all.begin(), all.end(), [](const std::string& line) {
      return line.rfind("Deleting", 0) == 0;
    });
    ASSERT_NE(deleting, all.end());
    EXPECT_LT(finished, deleting) << "the delete comes after the file is in place";
    return;
  }

  const auto statuses = host->statusTexts();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Unable to transfer file."),
            statuses.end());
  EXPECT_FALSE(anyLine("Finished transfering file."));
  EXPECT_FALSE(anyLine("Deleting")) << "no delete is asked for";
  EXPECT_EQ(picturesHeld(), 1u) << "the camera keeps its picture";
  EXPECT_EQ(host->store.records().size(), 1u);
  std::error_code error;
  if (failure == Failure::linkBefore || failure == Failure::linkDuring) {
    EXPECT_TRUE(std::filesystem::is_symlink(target, error)) << "the link stays as it was";
    EXPECT_EQ(test::readFile(elsewhere), "precious");
  } else {
    // symlink_status looks at the name itself and does not follow a link, so even a link to
    // nothing would count as something under the name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        << "nothing carries the picture's name";
  }
}

// 4 families times 10 failures give 40 cases, with names such as DC210_whole or
// Digita_linkPlantedMeanwhile.
std::vector<GuardCase> allCases() {
  std::vector<GuardCase> cases;
  for (const Family family : {Family::dc210, Family::dc240, Family::digita, Family::projectO}) {
    for (const Failure failure :
         {Failure::none, Failure::badPacket, Failure::listedShort, Failure::listedLong,
          Failure::listedEmpty, Failure::fullDisk, Failure::cannotCreate, Failure::linkBefore,
          Failure::linkDuring, Failure::silence}) {
      cases.push_back({family, failure});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Families, DeleteGuard, testing::ValuesIn(allCases()),
                         [](const auto& info) {
                           return std::string(familyName(info.param.family)) + "_" +
                                  failureName(info.param.failure);
                         });

}  // namespace
