/*
 * Makes sample .kdc pictures for the DC120 tests and works out, by plain copying, what a
 * conversion of them has to give. A seeded generator draws a scene for each picture, sim::makeKdc
 * turns it into a file, and the file and its JPEG stream are kept under the same index in two
 * lists. The same seed gives the same scenes again, so a failing test can be repeated.
 */
#include "tests/dc120/Dc120Pictures.h"

#include <algorithm>
#include <fstream>
#include <random>

namespace test {

namespace {

// A scene with some detail: a gradient, a few discs and grain.
sim::RgbImage scene(std::uint32_t seed) {
  std::mt19937 random(seed);
  const int width = sim::KdcFile::width;
  const int height = sim::KdcFile::height;
  sim::RgbImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  struct Disc {
    int x, y, r;
    std::uint8_t colour[3];
  };
  std::vector<Disc> discs(5);
  for (Disc& disc : discs) {
    // A braced list is evaluated from left to right, which keeps the order of the random draws,
    // and so the scene, fixed. The radius is 20 to 119.
    disc = {static_cast<int>(random() % width),
            static_cast<int>(random() % height),
            static_cast<int>(20 + random() % 100),
            {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
             static_cast<std::uint8_t>(random())}};
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
      pixel[2] = static_cast<std::uint8_t>(seed * 40);
      for (const Disc& disc : discs) {
        // Compares squares, so no root is needed; where discs overlap, the later one covers the
        // earlier.
        if ((x - disc.x) * (x - disc.x) + (y - disc.y) * (y - disc.y) < disc.r * disc.r) {
          std::copy(disc.colour, disc.colour + 3, pixel);
        }
      }
      // Flips some of the lowest three bits, which changes a value by at most 7 and cannot carry
      // it out of the byte's range.
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(pixel[c] ^ (random() & 7));
    }
  }
  return image;
}

}  // namespace

KdcSamples kdcSamples(const std::vector<bool>& inMemory, std::uint32_t seed) {
  KdcSamples samples;
  for (std::size_t i = 0; i < inMemory.size(); ++i) {
    // The index is added to the seed so that neighbouring pictures differ.
    const auto kdc = sim::makeKdc(scene(seed + static_cast<std::uint32_t>(i)), 80);
    sim::Picture picture;
    const std::string digits = std::to_string(i + 1);
    // Filled up with zeros to five digits: index 11 gives "12" and so DCP00012.KDC.
    picture.name = "DCP" + std::string(5 - digits.size(), '0') + digits + ".KDC";
    // The day stays within 1 to 28 and is valid in May; the 29th picture starts again at day 1.
    picture.fatDate = sim::fatDate(1998, 5, static_cast<int>(1 + i % 28));
    picture.fatTime = sim::fatTime(14, static_cast<int>(i % 60), 36);
    picture.bytes = kdc.bytes;
    picture.inMemory = inMemory[i];
    samples.pictures.push_back(std::move(picture));
    samples.streams.push_back(kdc.jpeg);
  }
  return samples;
}

Bytes expectedJpeg(const Bytes& stream) {
  const Bytes start{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                    0x00, 0x01, 0x02, 0x01, 0x00, 0x64, 0x00, 0x4B, 0x00, 0x00};
  // A stream of fewer than two bytes is dropped whole, and the JFIF start stands alone.
  const std::size_t after = std::min<std::size_t>(stream.size(), 2);
  Bytes jpeg(start.size() + stream.size() - after);
  std::copy(start.begin(), start.end(), jpeg.begin());
  std::copy(stream.begin() + static_cast<std::ptrdiff_t>(after), stream.end(),
            jpeg.begin() + static_cast<std::ptrdiff_t>(start.size()));
  return jpeg;
}

Bytes pairsRestored(const Bytes& bytes, std::size_t offset) {
  Bytes restored;
  // An offset at or beyond the end gives an empty result.
  for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
    restored.push_back(bytes[i + 1]);
    restored.push_back(bytes[i]);
  }
  return restored;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read at once.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
