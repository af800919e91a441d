/*
 * Picks the needed fields out of raw DC120 replies and builds names and sizes for the picture
 * lists; nothing here keeps state, so the functions can be called in any order.
 */
#include "camera/drivers/DC120Protocol.h"

#include <string_view>

namespace dc120 {

namespace {

constexpr std::size_t cameraTypeOffset = 1;
constexpr std::size_t cardStatusOffset = 30;
constexpr std::size_t imagesInMemoryOffset = 36;
constexpr std::size_t imagesOnCardOffset = 56;
constexpr std::size_t listedNameBytes = 11;

// Text made of blanks only gives an empty view; the early return keeps npos out of the length sum.
// For " P1  " first is 1 and the last non-blank is 2, so 2 characters remain.
std::string_view withoutBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

CameraInformation cameraInformation(
    std::span<const std::uint8_t, kodak::cameraInformationSize> reply) {
  return {reply[cameraTypeOffset], reply[cardStatusOffset],
          kodak::bigEndian16(reply.data() + imagesInMemoryOffset),
          kodak::bigEndian16(reply.data() + imagesOnCardOffset)};
}

std::size_t listLength(std::uint16_t count) {
  // Three entries take 2 + 20 x 3 = 62 bytes.
  return 2 + kodak::directoryEntrySize * std::size_t{count};
}

std::string recordName(const kodak::DirectoryEntry& entry) {
  std::string name(withoutBlanks(entry.name));
  name += '.';
  name += withoutBlanks(entry.extension);
  return name;
}

std::string listedBytes(std::span<const std::uint8_t, kodak::directoryEntrySize> entry) {
  return {entry.begin(), entry.begin() + listedNameBytes};
}

}  // namespace dc120
