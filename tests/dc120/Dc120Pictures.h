#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/KdcPictures.h"
#include "sim/Picture.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

// Pictures for a simulated DC120: real ".kdc" files (made from real JPEG
// pictures of made-up scenes) named DCP00001.KDC on, dated a day apart, and
// the JPEG stream each holds.
struct KdcSamples {
  std::vector<sim::Picture> pictures;
  std::vector<Bytes> streams;
};
// inMemory says, picture by picture, which lie in the camera's memory; the
// others are on its card.
KdcSamples kdcSamples(const std::vector<bool>& inMemory, std::uint32_t seed = 3);

// The ".jpg" a ".kdc" holding this stream converts to: the JFIF start of the
// format (density 100 x 75 dots per inch), then the stream after its own
// start-of-image marker.
Bytes expectedJpeg(const Bytes& stream);

// The byte pairs of the stream from offset on put back in order, two bytes
// at a time, an odd last byte dropped: the conversion as the format
// describes it, to hold a conversion in blocks against.
Bytes pairsRestored(const Bytes& bytes, std::size_t offset);

// The file's bytes, for a test to write.
void writeBytes(const std::string& path, const Bytes& bytes);

}  // namespace test
