#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pictures/ImageRecord.h"
#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/Picture.h"
#include "tests/support/KodakFrames.h"

// Cards for the simulated DC240/DC280, and a camera whose listings and file
// information a test writes byte for byte, to play a camera that lies.
namespace dc240test {

using Bytes = std::vector<std::uint8_t>;

// The pictures, each in the folder of the same index.
std::vector<sim::Picture> inFolders(std::vector<sim::Picture> pictures,
                                    const std::vector<std::string>& folders);

// Frames as the host sends them.
Bytes commandBytes(std::uint8_t command, std::uint8_t p2 = 0, std::uint8_t p3 = 0,
                   std::uint8_t p4 = 0);
// The data frame of a file block naming text.
Bytes blockFrame(const std::string& text);
using test::concat;
// How often sent appears in the transcript.
int occurrences(const Bytes& transcript, const Bytes& sent);

// The bitmap a 160 x 120 JPEG thumbnail gives: decoded at half size into
// the middle, upright, the margins light grey.
ImageRecord::Thumbnail expectedBitmap(const Bytes& jpeg);
// Whether the bitmap is still the light grey of a new record.
bool untouched(const ImageRecord::Thumbnail& bitmap);

// One directory entry, laid out as the camera lists it.
Bytes entry(const std::string& name, const std::string& extension, std::uint32_t size = 0,
            std::uint16_t fatDate = 0, std::uint16_t fatTime = 0);
// The replies to the two forms of 0x99.
Bytes countReply(std::uint16_t count);
Bytes listReply(const std::vector<Bytes>& entries);

// What the scripted camera answers, by the pattern or name its file block
// carries. A pattern not in the script gets a count of 0; one in silent gets
// no reply at all. Shared by the test and the camera's thread.
struct Script {
  std::map<std::string, Bytes> counts;
  std::map<std::string, Bytes> lists;
  std::set<std::string> silent;
  // The thumbnail size the file information gives, and the thumbnail sent.
  std::uint32_t thumbnailSize = 0;
  Bytes thumbnail;
};
// Sets the script for the next camera; clears it when called without one.
void setScript(Script script = {});

// A DC240 whose listings (0x99) follow the script; with fileInformation,
// its file information (0x91) and thumbnails (0x93) too. Everything else is
// the simulated DC240's.
sim::KodakFlavour scriptedDC240(bool fileInformation = false);

}  // namespace dc240test
