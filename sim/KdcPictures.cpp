#include "sim/KdcPictures.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sim/Bytes.h"

namespace sim {

namespace {

constexpr std::size_t thumbnailOffset = 1280;
constexpr int thumbnailWidth = 80;
constexpr int thumbnailHeight = 60;
// The header's one image file directory, placed so that the compression
// entry's value (a big-endian SHORT) ends at byte 707.
constexpr std::size_t directoryOffset = 660;

// Nearest-neighbour scaling, all the sample pictures need.
RgbImage scaled(const RgbImage& from, int width, int height) {
  RgbImage to{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const int sy = y * from.height / height;
    for (int x = 0; x < width; ++x) {
      const int sx = x * from.width / width;
      const auto* pixel = from.pixels.data() + (static_cast<std::size_t>(sy) * from.width + sx) * 3;
      std::copy_n(pixel, 3, to.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3);
    }
  }
  return to;
}

// libjpeg's stream less its JFIF segment, made of even length with a fill
// byte 0xFF before the end-of-image marker (any marker may have them).
std::vector<std::uint8_t> cameraStream(std::vector<std::uint8_t> jpeg) {
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
    const std::size_t length = static_cast<std::size_t>(jpeg[4] << 8 | jpeg[5]);
    jpeg.erase(jpeg.begin() + 2, jpeg.begin() + 2 + 2 + static_cast<std::ptrdiff_t>(length));
  }
  if (jpeg.size() % 2) jpeg.insert(jpeg.end() - 2, 0xFF);
  return jpeg;
}

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::uint32_t value;
};

std::vector<std::uint8_t> header(const RgbImage& picture, std::size_t streamSize) {
  std::vector<std::uint8_t> bytes(KdcFile::headerSize, 0);
  bytes[0] = 'M';
  bytes[1] = 'M';
  putBig16(bytes, 2, 42);
  putBig32(bytes, 4, directoryOffset);
  const Entry entries[] = {
      {256, 3, KdcFile::width},                         // width
      {257, 3, KdcFile::height},                        // length
      {258, 3, 8},                                      // bits per sample
      {259, 3, 7},                                      // compression: JPEG
      {262, 3, 6},                                      // photometric: YCbCr
      {273, 4, KdcFile::headerSize},                    // where the stream starts
      {277, 3, 3},                                      // samples per pixel
      {279, 4, static_cast<std::uint32_t>(streamSize)}  // the stream's size
  };
  putBig16(bytes, directoryOffset, static_cast<std::uint16_t>(std::size(entries)));
  std::size_t at = directoryOffset + 2;
  for (const Entry& entry : entries) {
    putBig16(bytes, at, entry.tag);
    putBig16(bytes, at + 2, entry.type);
    putBig32(bytes, at + 4, 1);
    if (entry.type == 3) {
      putBig16(bytes, at + 8, static_cast<std::uint16_t>(entry.value));
    } else {
      putBig32(bytes, at + 8, entry.value);
    }
    at += 12;
  }
  putBig32(bytes, at, 0);  // no further directory

  const RgbImage thumbnail = scaled(picture, thumbnailWidth, thumbnailHeight);
  std::copy(thumbnail.pixels.begin(), thumbnail.pixels.end(), bytes.begin() + thumbnailOffset);
  return bytes;
}

std::string withExtension(const std::string& name, const std::string& extension) {
  return name.substr(0, name.find('.')) + "." + extension;
}

}  // namespace

KdcFile makeKdc(const RgbImage& picture, int quality) {
  const RgbImage image = scaled(picture, KdcFile::width, KdcFile::height);
  KdcFile file;
  file.jpeg = cameraStream(JpegCodec::encode(image, quality));
  file.bytes = header(image, file.jpeg.size());
  file.bytes.reserve(file.bytes.size() + file.jpeg.size());
  for (std::size_t i = 0; i < file.jpeg.size(); i += 2) {
    file.bytes.push_back(file.jpeg[i + 1]);
    file.bytes.push_back(file.jpeg[i]);
  }
  return file;
}

std::vector<Picture> dc120Pictures(std::vector<Picture> pictures) {
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    Picture& picture = pictures[i];
    picture.inMemory = i % 3 == 0;
    if (const auto image = JpegCodec::decode(picture.bytes)) {
      picture.bytes = makeKdc(*image).bytes;
      picture.name = withExtension(picture.name, "KDC");
    }
  }
  return pictures;
}

}  // namespace sim
