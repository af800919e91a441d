#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The Kodak DC120's ".kdc" files as plain data: a header, then the picture's
// JPEG stream with the two bytes of every 16-bit word swapped. The ".jpg"
// made from one is a JFIF start followed by the stream put back in order.
namespace kdc {

constexpr std::size_t headerSize = 15680;
constexpr std::size_t compressionOffset = 707;
constexpr std::uint8_t jpegCompression = 7;
// The stream's own start-of-image marker, which the JFIF start replaces.
constexpr std::size_t skippedBytes = 2;
// That marker (FF D8) as the file holds it, its two bytes swapped.
constexpr std::array<std::uint8_t, skippedBytes> swappedStartOfImage{0xD8, 0xFF};
// The shortest stream a JPEG picture can be: its start-of-image marker
// (2 bytes), one quantisation table (69), a frame header of one component
// (13), a scan header of one component (10) and the end-of-image marker (2).
constexpr std::size_t shortestStream = 2 + 69 + 13 + 10 + 2;

// A start-of-image marker and a JFIF 1.02 APP0 segment: density 100 x 75
// dots per inch (each line of the picture is a pair of sensor rows), no
// thumbnail.
constexpr std::array<std::uint8_t, 20> jfifStart{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A,
                                                 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x01,
                                                 0x00, 0x64, 0x00, 0x4B, 0x00, 0x00};

// Whether a camera file name matches "*.KDC", letter case aside.
bool isKdcName(std::string_view cameraFileName);

// Whether the header names the one compression the conversion knows.
bool knownCompression(std::span<const std::uint8_t, headerSize> header);

// The ".jpg" beside a picture file: the path without its dot and
// three-character extension, followed by ".jpg". None when the file name does
// not end in such an extension: cutting four characters off would name some
// other file, or another folder.
std::optional<std::string> jpegPath(std::string_view path);

// Puts the byte pairs of bytes back in order (a b becomes b a), in place.
// Returns how many bytes make whole pairs; an odd last byte stays as it is.
std::size_t restorePairs(std::span<std::uint8_t> bytes);

}  // namespace kdc
