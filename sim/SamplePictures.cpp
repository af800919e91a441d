/*
 * Builds lists of Picture records in two ways: drawn from a seed, or read from a folder. A drawn
 * picture passes through one pixel buffer in a fixed order, gradient first, then shapes over it,
 * then grain over both, and is then encoded as JPEG. One Dice serves the pixels as well as the
 * seconds and the gaps between dates, so adding, dropping or moving a single draw changes
 * everything drawn after it. Files from a folder keep their bytes; only their names and dates are
 * fitted to 8 + 3 names and FAT stamps.
 */
#include "sim/SamplePictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "sim/JpegCodec.h"

namespace sim {

namespace {

// A small, fast generator; the pictures need variety, not quality.
class Dice {
 public:
  // Xorshift never leaves state 0, so the added constant matters: seed 0 starts at 0x9E3779B9 and
  // not at 0.
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Both ends are included: between(0, 3) takes the draw modulo 4 and gives 0 to 3. high must not
  // be below low, or the divisor could become 0.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint32_t>(high - low + 1));
  }

 private:
  std::uint32_t state_;
};

struct Colour {
  int red, green, blue;
};

// The braces fix the order of the three draws as red, green, blue; arguments in a plain function
// call could be evaluated in another order and break repeatability.
Colour anyColour(Dice& dice) {
  return {dice.between(0, 255), dice.between(0, 255), dice.between(0, 255)};
}

// Does not check x and y, so callers clip first. Pixels lie row by row, three bytes each: in a 640
// wide image, x 2 and y 1 start at byte (640 + 2) * 3 = 1926.
void put(RgbImage& image, int x, int y, const Colour& colour) {
  std::uint8_t* pixel = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  pixel[0] = static_cast<std::uint8_t>(colour.red);
  pixel[1] = static_cast<std::uint8_t>(colour.green);
  pixel[2] = static_cast<std::uint8_t>(colour.blue);
}

void gradient(RgbImage& image, Dice& dice) {
  const Colour from = anyColour(dice);
  const Colour to = anyColour(dice);
  const double angle = dice.between(0, 359) * M_PI / 180.0;
  const double dx = std::cos(angle), dy = std::sin(angle);
  const double reach = std::abs(dx) * image.width + std::abs(dy) * image.height;
  // The smallest projection of the corners on the direction. Subtracting it keeps t between 0 and
  // 1 for every angle: at 180 degrees and width 640, start is -640 and reach 640, so x 0 gives 1
  // and x 639 gives 1/640.
  const double start = std::min(0.0, dx * image.width) + std::min(0.0, dy * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const double t = (dx * x + dy * y - start) / reach;
      put(image, x, y,
          {static_cast<int>(from.red + (to.red - from.red) * t),
           static_cast<int>(from.green + (to.green - from.green) * t),
           static_cast<int>(from.blue + (to.blue - from.blue) * t)});
    }
  }
}

void shape(RgbImage& image, Dice& dice) {
  const Colour colour = anyColour(dice);
  const int cx = dice.between(0, image.width - 1);
  const int cy = dice.between(0, image.height - 1);
  const int size = dice.between(image.height / 16, image.height / 3);
  const int kind = dice.between(0, 3);
  // The square around the centre is cut to the image, which is what lets put() go without a check.
  // A shape near the edge simply loses the part outside.
  const int x0 = std::max(0, cx - size), x1 = std::min(image.width - 1, cx + size);
  const int y0 = std::max(0, cy - size), y1 = std::min(image.height - 1, cy + size);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int distance = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      bool inside = false;
      switch (kind) {
        case 0:
          inside = distance <= size * size;
          break;  // disc
        case 1:
          // The hole has half the squared radius, so about 0.71 of the outer radius.
          inside = distance <= size * size && distance >= size * size / 2;
          break;  // ring
        case 2:
          inside = std::abs(y - cy) <= size / 2;
          break;  // block
        case 3:
          // Diagonal bands over the whole square, at least 4 wide. With size 60 the divisor is 10:
          // sums x + y from 0 to 9 are painted, 10 to 19 are not.
          inside = ((x + y) / std::max(4, size / 6)) % 2 == 0;
          break;  // stripes
      }
      if (inside) put(image, x, y, colour);
    }
  }
}

// Fine grain, the way a sensor adds it; it is what makes the files big.
void grain(RgbImage& image, Dice& dice, int amount) {
  if (amount == 0) return;
  for (std::uint8_t& value : image.pixels) {
    // The remainder is made signed before amount is taken off, as an unsigned difference would
    // wrap. Amount 5 gives -5 to 5, and the clamp keeps 253 + 5 at 255.
    const int changed = value + static_cast<int>(dice.next() % (2 * amount + 1)) - amount;
    value = static_cast<std::uint8_t>(std::clamp(changed, 0, 255));
  }
}

struct Format {
  int width;
  int height;
  int grain;
};

// The DC210's two picture sizes, with more or less grain.
constexpr std::array<Format, 5> formats{
    {{1152, 864, 5}, {1152, 864, 7}, {640, 480, 14}, {1152, 864, 13}, {1152, 864, 4}}};

std::string numberedName(std::size_t number, const std::string& extension) {
  // The modulo leaves at most five digits, so the padding length cannot go below zero; number
  // 100000 becomes 00000. An empty extension leaves a trailing dot for the caller to remove.
  std::string digits = std::to_string(number % 100000);
  digits.insert(0, 5 - digits.size(), '0');
  return "DCP" + digits + "." + extension;
}

bool fitsEightThree(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = dot == std::string::npos ? name.size() : dot;
  const std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  // A name that starts with its dot has an empty base and is refused; a name without a dot passes
  // with up to eight characters.
  if (base == 0 || base > 8 || extension > 3) return false;
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::vector<Picture> makeSamplePictures(std::size_t count, std::uint32_t seed) {
  std::vector<Picture> pictures;
  Dice dice(seed);
  // A summer holiday: pictures a few hours apart, over several days.
  int day = 3, hour = 9, minute = 12;
  for (std::size_t i = 0; i < count; ++i) {
    const Format& format = formats[(i + seed) % formats.size()];
    RgbImage image{format.width, format.height, {}};
    image.pixels.resize(static_cast<std::size_t>(format.width) * format.height * 3);
    gradient(image, dice);
    const int shapes = dice.between(4, 12);
    for (int s = 0; s < shapes; ++s) shape(image, dice);
    grain(image, dice, format.grain);

    Picture picture;
    picture.name = numberedName(i + 1, "JPG");
    picture.bytes = JpegCodec::encode(image, 92);
    picture.fatDate = fatDate(1999, 7, day);
    picture.fatTime = fatTime(hour, minute, dice.between(0, 59));
    pictures.push_back(std::move(picture));

    minute += dice.between(5, 50);
    // The hour takes its carry before the minutes are reduced: 12 + 50 = 62 minutes gives one hour
    // more and minute 2.
    hour += minute / 60 + dice.between(0, 2);
    minute %= 60;
    if (hour >= 19) {
      hour = 9;
      // The date stops at 31 July, so a long series keeps that day instead of passing the end of
      // the month.
      day = std::min(day + 1, 31);
    }
  }
  return pictures;
}

std::vector<Picture> loadPictures(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw std::runtime_error("cannot read the folder " + folder + ": " + error.message());
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : entries) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified. Sorting makes it repeatable which of two clashing names is
  // kept and which number each renamed file gets.
  std::sort(files.begin(), files.end());

  std::vector<Picture> pictures;
  std::set<std::string> used;
  std::size_t number = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    Picture picture;
    picture.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string name = file.filename().string();
    picture.name = upper(name);
    // Names clash after upper-casing: A.JPG sorts before a.jpg and keeps its name, and a.jpg
    // becomes DCP00001.JPG. The counter runs on across all extensions, and the loop skips numbers
    // whose name is already taken.
    if (!fitsEightThree(name) || used.count(picture.name)) {
      std::string extension = upper(file.extension().string());
      if (!extension.empty()) extension.erase(0, 1);
      extension.resize(std::min<std::size_t>(extension.size(), 3));
      do {
        picture.name = numberedName(++number, extension);
        if (extension.empty()) picture.name.pop_back();
      } while (used.count(picture.name));
    }
    used.insert(picture.name);
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) {
      std::tm local{};
      ::localtime_r(&status.st_mtime, &local);
      // FAT dates hold only the years 1980 to 2107. If stat() fails, the picture is still added,
      // with the date and time it was constructed with.
      const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
      picture.fatDate = fatDate(year, local.tm_mon + 1, local.tm_mday);
      picture.fatTime = fatTime(local.tm_hour, local.tm_min, local.tm_sec);
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

}  // namespace sim
