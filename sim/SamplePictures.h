#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Picture.h"

namespace sim {

// Real JPEG pictures with varied content (gradients, shapes, texture), of
// different sizes between about 100 and 400 kB, named DCP00001.JPG on, dated
// a few hours or days apart. The same seed gives the same pictures.
std::vector<Picture> makeSamplePictures(std::size_t count, std::uint32_t seed = 1);

// The regular files of a folder, in name order: names that fit 8 + 3 are
// kept (upper case), others become DCPnnnnn with their extension cut to three
// characters; dated with their modification time. Throws std::runtime_error
// when the folder cannot be read.
std::vector<Picture> loadPictures(const std::string& folder);

}  // namespace sim
