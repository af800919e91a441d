#pragma once

#include <cstdint>
#include <vector>

#include "sim/KodakSimulator.h"
#include "sim/Picture.h"

// What the DC240 and DC280 add to the simulated Kodak camera: a card kept in
// a tree of folders, and JPEG thumbnails.
namespace sim {

// A JPEG thumbnail of width x height made from the picture (from its bytes
// when they are no JPEG picture), as the DC240/DC280 keeps one with each.
std::vector<std::uint8_t> jpegThumbnail(const std::vector<std::uint8_t>& picture, int width = 160,
                                        int height = 120);

// Puts the pictures on the card of a simulated DC240 or DC280 as such a
// camera leaves them: the first half in "\DCIM\100DC240" (for a DC240;
// DC280 for a DC280), the rest but the last in "101DC240", an empty
// "102DC240", and the last in "100DC280", the folder the other model would
// have made, which only the raw path finds.
void fillTreeCard(KodakSimulator& camera, std::vector<Picture> pictures);

}  // namespace sim
