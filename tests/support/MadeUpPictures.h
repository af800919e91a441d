#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/Picture.h"

namespace test {

// Pictures of made-up bytes (not JPEG) named DCP00001.JPG on, with these
// sizes, dated a day apart. The same seed gives the same bytes.
std::vector<sim::Picture> madeUpPictures(const std::vector<std::size_t>& sizes,
                                         std::uint32_t seed = 7);

}  // namespace test
