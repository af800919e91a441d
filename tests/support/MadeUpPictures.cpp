/*
 * Makes repeatable test pictures of random bytes with camera-style names and dates.
 */
#include "tests/support/MadeUpPictures.h"

#include <algorithm>
#include <random>
#include <string>

namespace test {

std::vector<sim::Picture> madeUpPictures(const std::vector<std::size_t>& sizes,
                                         std::uint32_t seed) {
  // One generator serves all the pictures in turn, so changing one size also changes the bytes of
  // the pictures after it.
  std::mt19937 random(seed);
  std::vector<sim::Picture> made;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    sim::Picture picture;
    const std::string digits = std::to_string(i + 1);
    // Pads to five digits, 12 becoming DCP00012.JPG; the subtraction needs at most 99999 pictures.
    picture.name = "DCP" + std::string(5 - digits.size(), '0') + digits + ".JPG";
    // The day stays within 1 to 28, so the 29th picture is dated the 1st again.
    picture.fatDate = sim::fatDate(2001, 3, static_cast<int>(1 + i % 28));
    picture.fatTime = sim::fatTime(9 + static_cast<int>(i % 12), 17, 42);
    picture.bytes.resize(sizes[i]);
    std::generate(picture.bytes.begin(), picture.bytes.end(),
                  [&random] { return static_cast<std::uint8_t>(random()); });
    made.push_back(std::move(picture));
  }
  return made;
}

}  // namespace test
