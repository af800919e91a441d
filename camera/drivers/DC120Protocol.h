#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "camera/drivers/KodakProtocol.h"

// The Kodak DC120's replies as plain data: no port, no window.
namespace dc120 {

// Every reply but a picture's comes in packets of 257: 256 data bytes and the
// checksum, no control byte.
constexpr std::size_t replyPacketSize = 257;

// Parameter 1 of the picture list command: which store to list.
constexpr std::uint8_t listCard = 1;
constexpr std::uint8_t listMemory = 0;

// The camera directories of the two stores.
constexpr const char* cardDirectory = "\\PCCARD\\DC120IMG\\";
constexpr const char* memoryDirectory = "\\MEMORY\\";

// The fields of the information reply the driver uses.
struct CameraInformation {
  std::uint8_t cameraType;       // byte 1
  std::uint8_t cardStatus;       // byte 30
  std::uint16_t imagesInMemory;  // bytes 36-37, big-endian
  std::uint16_t imagesOnCard;    // bytes 56-57, big-endian
};
CameraInformation cameraInformation(
    std::span<const std::uint8_t, kodak::cameraInformationSize> reply);

// The bytes a picture list of count entries takes: the 2-byte count, then 20
// bytes an entry. At most 2 + 20 x 65,535.
std::size_t listLength(std::uint16_t count);

// The name a picture of the list goes by: the entry's name and extension,
// each with the blanks at both ends removed, joined by a dot. An empty slot
// (name bytes 0x00) gives ".", which the record turns into a safe file name.
std::string recordName(const kodak::DirectoryEntry& entry);

// The entry's first 11 bytes (name and extension) as they stand, for the
// log; a control byte among them is shown escaped by the log itself.
std::string listedBytes(std::span<const std::uint8_t, kodak::directoryEntrySize> entry);

}  // namespace dc120
