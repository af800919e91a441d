#include "camera/drivers/KdcConversion.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "camera/drivers/KodakCamera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"
#include "platform/System.h"

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

namespace kdc {

bool isKdcName(std::string_view cameraFileName) {
  constexpr std::string_view extension = ".KDC";
  return cameraFileName.size() >= extension.size() &&
         sameLetters(cameraFileName.substr(cameraFileName.size() - extension.size()), extension);
}

bool knownCompression(std::span<const std::uint8_t, headerSize> header) {
  return header[compressionOffset] == jpegCompression;
}

std::optional<std::string> jpegPath(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (name.size() < 4 || name[name.size() - 4] != '.' ||
      name.substr(name.size() - 3).find('.') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string jpeg(path.substr(0, path.size() - 4));
  jpeg += ".jpg";
  return jpeg;
}

std::size_t restorePairs(std::span<std::uint8_t> bytes) {
  const std::size_t pairs = bytes.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < pairs; i += 2) std::swap(bytes[i], bytes[i + 1]);
  return pairs;
}

}  // namespace kdc

namespace {

// The thread runs at the regular priority while this lives, and is given
// back the priority the connection thread was raised to when it goes.
class RegularPriority {
 public:
  explicit RegularPriority(bool highest) : highest_(highest) {
    platform::setThreadPriority(platform::PriorityClass::regular, 0);
  }
  ~RegularPriority() {
    platform::setThreadPriority(highest_ ? platform::PriorityClass::foregroundServer
                                         : platform::PriorityClass::timeCritical,
                                31);
  }
  RegularPriority(const RegularPriority&) = delete;
  RegularPriority& operator=(const RegularPriority&) = delete;

 private:
  const bool highest_;
};

std::string failure(int rc) {
  return "rc==" + std::to_string(rc) + " (" + platform::errorText(rc) + ")";
}

// Whether folder + name is path, letter case aside, as the list compares
// its names.
bool sameFile(std::string_view path, std::string_view folder, std::string_view name) {
  return path.size() == folder.size() + name.size() &&
         sameLetters(path.substr(0, folder.size()), folder) &&
         sameLetters(path.substr(folder.size()), name);
}

}  // namespace

void KodakCamera::convertKdcToJpg(const std::string& path, std::uint32_t size) {
  log(std::nullopt, "converting " + path);
  [&] {
    const auto target = kdc::jpegPath(path);
    if (!target) {
      log(std::nullopt,
          "ERROR: the file name of \"" + path + "\" has no three-character extension");
      return;
    }
    // Never over the file of a picture of the list, the ".kdc" itself
    // among them.
    const auto taken = host.pictures().findFirst([&](const ImageRecord& record) {
      return sameFile(*target, settings.directory, record.fileName);
    });
    if (taken) {
      log(std::nullopt, "ERROR: \"" + *target + "\" is the file of a picture of the list");
      return;
    }

    platform::File source;
    if (source.openForReading(path) != platform::noError) {
      log(std::nullopt, "ERROR: could not open \"" + path + "\"");
      return;
    }
    // Only the header is held; it is then the buffer the stream goes
    // through.
    static_assert(kdc::headerSize % 2 == 0);
    std::vector<std::uint8_t> buffer(kdc::headerSize);
    std::size_t got = 0;
    if (source.read(buffer.data(), buffer.size(), got) != platform::noError ||
        got < buffer.size()) {
      log(std::nullopt, "ERROR: could not read header from source file");
      return;
    }
    if (!kdc::knownCompression(std::span<const std::uint8_t, kdc::headerSize>(buffer))) {
      log(std::nullopt, "ERROR; unrecognized .KDC compression");
      return;
    }

    log("Converting .KDC file to .JPG.");
    const RegularPriority lowered(highestPriority_);
    // Whole or not at all: nothing carries the name until every byte is
    // written and synced.
    platform::StagedFile jpeg;
    const auto existing = settings.overwriteDuplicates ? platform::StagedFile::Existing::replace
                                                       : platform::StagedFile::Existing::keep;
    if (const int rc = jpeg.create(*target, existing); rc != platform::noError) {
      log(std::nullopt, "ERROR: could not open \"" + *target + "\"");
      log(std::nullopt, "..." + failure(rc));
      return;
    }
    std::size_t written = 0;
    if (jpeg.write(kdc::jfifStart.data(), kdc::jfifStart.size(), written) != platform::noError ||
        written < kdc::jfifStart.size()) {
      log(std::nullopt, "ERROR: could not write jpeg header");
      return;
    }

    // The stream after its own start-of-image marker, a buffer at a time.
    // A read fills the buffer unless the file ends, and the buffer's size is
    // even: no pair is ever cut in two, and an odd last byte is dropped.
    const std::uint64_t total = size > kdc::headerSize ? size - kdc::headerSize : 0;
    std::uint64_t copied = 0;
    int rc = source.read(buffer.data(), kdc::skippedBytes, got);
    bool more = rc == platform::noError && got == kdc::skippedBytes;
    while (more) {
      rc = source.read(buffer.data(), buffer.size(), got);
      if (rc != platform::noError) break;
      more = got == buffer.size();
      const std::size_t pairs = kdc::restorePairs(std::span(buffer.data(), got));
      if (const int error = jpeg.write(buffer.data(), pairs, written); error != platform::noError) {
        log(std::nullopt, "...ERROR: writing \"" + *target + "\" returned " + failure(error) +
                              " after " + std::to_string(jpeg.size()) +
                              " bytes; the .jpg is not kept");
        return;
      }
      const std::uint64_t before = copied;
      copied += pairs;
      if (copied / 1000 != before / 1000) {
        showProgress(copied / 1000 * 1000, total);
      }
    }
    if (rc != platform::noError) {
      log(std::nullopt,
          "...ERROR: reading \"" + path + "\" returned " + failure(rc) + "; the .jpg is not kept");
      return;
    }
    if (const int error = jpeg.commit(); error != platform::noError) {
      log(std::nullopt,
          "...ERROR: putting \"" + *target + "\" in place returned " + failure(error));
    }
  }();
  host.setProgress(0, 0);
}
