/*
 * Plays the camera's side of a connection with answers a test has written, and builds the frames,
 * entries and bitmaps tests compare against. A test stores a script with setScript and gives the
 * simulator the flavour from scriptedDC240, whose serve functions then look the answers up as
 * commands arrive. The script is the one state shared between the threads, so it is touched under
 * a lock. A serve function accepts the command, takes and acknowledges its file block, and
 * completes after the reply has gone out.
 */
#include "tests/dc240/DC240Card.h"

#include <algorithm>
#include <utility>

#include "sim/JpegCodec.h"

namespace dc240test {

namespace {

// Guards current, which the test's thread replaces while the camera's thread may be reading it.
// The serve functions copy what they need and let go before sending, so a slow line does not hold
// up setScript.
std::mutex scriptLock;
Script current;

std::string textOf(const sim::KodakSimulator::Block& block) {
  // The name ends at the first zero; if there is none in the first 48 bytes, all 48 are taken.
  const auto end = std::find(block.begin(), block.begin() + 48, 0);
  return std::string(block.begin(), end);
}

void putBig32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  // The highest byte goes first: 6000 is 0x1770 and is stored as 00 00 17 70. The caller provides
  // room for four bytes from at.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// 0x99 as the script says.
void scriptedListing(sim::KodakSimulator& camera, const sim::KodakFrame& frame) {
  camera.accept();
  const auto block = camera.receiveBlock();
  if (!block) return;
  camera.acknowledgeBlock();
  const std::string pattern = textOf(*block);
  // The same command has two forms, and this byte tells them apart: 1 asks for the number of
  // matches, other values for the entries themselves.
  const bool counting = frame[2] == 1;
  Bytes reply;
  {
    const std::lock_guard lock(scriptLock);
    // The block is already acknowledged here, so the host is left waiting for a reply that does
    // not come. Silence applies to the counting form; a list request for the same pattern is still
    // answered.
    if (counting && current.silent.count(pattern)) return;
    const auto& table = counting ? current.counts : current.lists;
    const auto found = table.find(pattern);
    if (found != table.end()) {
      reply = found->second;
    } else {
      // A pattern without a script entry is answered as an empty directory, so a test writes down
      // just the patterns it cares about.
      reply = counting ? countReply(0) : listReply({});
    }
  }
  if (camera.sendReply(reply, 258)) camera.complete();
}

// 0x91: 256 bytes with the script's thumbnail size.
void scriptedInformation(sim::KodakSimulator& camera, const sim::KodakFrame&) {
  camera.accept();
  if (!camera.receiveBlock()) return;
  camera.acknowledgeBlock();
  Bytes info(256, 0);
  // The file type, which the driver reads from byte 1. Apart from this and the thumbnail size at
  // 92, the reply stays zero, the file size and thumbnail dimensions included.
  info[1] = 3;
  {
    const std::lock_guard lock(scriptLock);
    putBig32(info, 92, current.thumbnailSize);
  }
  if (camera.sendReply(info, 258)) camera.complete();
}

// 0x93: the script's thumbnail bytes.
void scriptedThumbnail(sim::KodakSimulator& camera, const sim::KodakFrame&) {
  camera.accept();
  if (!camera.receiveBlock()) return;
  camera.acknowledgeBlock();
  Bytes thumbnail;
  {
    const std::lock_guard lock(scriptLock);
    thumbnail = current.thumbnail;
  }
  if (camera.sendReply(thumbnail, 514)) camera.complete();
}

}  // namespace

std::vector<sim::Picture> inFolders(std::vector<sim::Picture> pictures,
                                    const std::vector<std::string>& folders) {
  // Stops at the shorter of the two lists; pictures beyond the folders keep the folder they had.
  for (std::size_t i = 0; i < pictures.size() && i < folders.size(); ++i) {
    pictures[i].folder = folders[i];
  }
  return pictures;
}

Bytes commandBytes(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4) {
  return test::commandFrame(command, p2, p3, p4);
}

Bytes blockFrame(const std::string& text) { return test::dataFrame(test::fileBlock(text)); }

int occurrences(const Bytes& transcript, const Bytes& sent) {
  int count = 0;
  // Matches do not overlap, as each search starts behind the last match: AA AA is found once in AA
  // AA AA. sent must not be empty, or the search would not move on.
  for (auto from = transcript.begin();
       (from = std::search(from, transcript.end(), sent.begin(), sent.end())) != transcript.end();
       from += static_cast<std::ptrdiff_t>(sent.size())) {
    ++count;
  }
  return count;
}

ImageRecord::Thumbnail expectedBitmap(const Bytes& jpeg) {
  ImageRecord::Thumbnail bitmap;
  bitmap.fill(204);
  const auto decoded = sim::JpegCodec::decode(jpeg, 80, 60);
  // A thumbnail that cannot be decoded gives the plain grey bitmap, which equals that of a new
  // record. A test expecting a picture should therefore check untouched on this result first.
  if (!decoded || decoded->width != 80 || decoded->height != 60) return bitmap;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* in = &decoded->pixels[static_cast<std::size_t>(y * 80 + x) * 3];
      // Rows are stored bottom up, so picture row 0 lands in row 65 and row 59 in row 6; columns 0
      // to 79 land in 8 to 87. The decoder's red, green, blue become blue, green, red.
      std::uint8_t* out = &bitmap[static_cast<std::size_t>(
          (65 - y) * ImageRecord::thumbnailRowBytes + (8 + x) * 3)];
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return bitmap;
}

bool untouched(const ImageRecord::Thumbnail& bitmap) {
  return std::all_of(bitmap.begin(), bitmap.end(), [](std::uint8_t b) { return b == 204; });
}

Bytes entry(const std::string& name, const std::string& extension, std::uint32_t size,
            std::uint16_t fatDate, std::uint16_t fatTime) {
  Bytes bytes(20, 0);
  // Longer names are cut to 8 characters and extensions to 3, so they cannot run into the fields
  // behind them.
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), bytes.begin());
  std::copy_n(extension.begin(), std::min<std::size_t>(extension.size(), 3), bytes.begin() + 8);
  bytes[12] = static_cast<std::uint8_t>(fatTime >> 8);
  bytes[13] = static_cast<std::uint8_t>(fatTime);
  bytes[14] = static_cast<std::uint8_t>(fatDate >> 8);
  bytes[15] = static_cast<std::uint8_t>(fatDate);
  putBig32(bytes, 16, size);
  return bytes;
}

Bytes countReply(std::uint16_t count) {
  Bytes reply(22, 0);
  reply[0] = static_cast<std::uint8_t>(count >> 8);
  reply[1] = static_cast<std::uint8_t>(count);
  return reply;
}

Bytes listReply(const std::vector<Bytes>& entries) {
  // The head holds the number of entries less one: three entries give 00 02 and 62 bytes in all.
  // No entries and one entry both give 00 00, and the test for empty keeps the subtraction from
  // wrapping round.
  const std::size_t less = entries.empty() ? 0 : entries.size() - 1;
  Bytes reply{static_cast<std::uint8_t>(less >> 8), static_cast<std::uint8_t>(less)};
  for (const Bytes& e : entries) reply.insert(reply.end(), e.begin(), e.end());
  return reply;
}

void setScript(Script script) {
  const std::lock_guard lock(scriptLock);
  current = std::move(script);
}

sim::KodakFlavour scriptedDC240(bool fileInformation) {
  sim::KodakFlavour flavour = sim::KodakFlavour::dc240();
  // Works on a copy of the flavour, replacing just the serve functions. These read the script when
  // a command arrives, so a later setScript changes the answers of a camera already running.
  for (sim::KodakCommand& command : flavour.commands) {
    if (command.code == 0x99) command.serve = scriptedListing;
    if (fileInformation && command.code == 0x91) command.serve = scriptedInformation;
    if (fileInformation && command.code == 0x93) command.serve = scriptedThumbnail;
  }
  return flavour;
}

}  // namespace dc240test
