#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/Picture.h"

// What the simulated Kodak DC25 makes of the pictures it is given. It keeps
// each picture as a file of its own kind, of whole reply packets: 122 packets
// of 1024 bytes at high resolution, 61 at low, byte 4 telling which.
namespace sim::dc25 {

constexpr std::size_t packetData = 1024;
constexpr std::size_t highResolutionPackets = 122;
constexpr std::size_t lowResolutionPackets = 61;
constexpr std::size_t resolutionByte = 4;  // 0 high, 1 low
constexpr int thumbnailWidth = 80;
constexpr int thumbnailHeight = 64;
// The rows of the thumbnail that show the picture; the rest are black.
constexpr int thumbnailRowsShown = 60;
constexpr std::size_t thumbnailBytes = thumbnailWidth * thumbnailHeight * 3;

// Whether the camera keeps the picture at low resolution: a picture that
// already is such a file says so itself, any other when it fits 61 packets.
bool lowResolution(const Picture& picture);
// The file the camera sends for the picture: its bytes when they already are
// such a file; otherwise 61 or 122 packets filled with its bytes over and
// over (cut where they do not fit), byte 4 set.
std::vector<std::uint8_t> cameraFile(const Picture& picture);
// The thumbnail the camera sends: 80 x 64 pixels, rows from the top, red,
// green, blue; the first 60 rows are made from the picture.
std::vector<std::uint8_t> thumbnail(const Picture& picture);

}  // namespace sim::dc25
