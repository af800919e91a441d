#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "camera/drivers/KodakProtocol.h"

// Replies from a hostile camera: random and mutated bytes of every length
// through each parser. Under the sanitizers a read past a buffer fails the
// run; here every outcome must also stay within the reply.
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::mt19937& random, std::size_t size) {
  Bytes bytes(size);
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
  return bytes;
}

// A list reply as a camera sends it, then damaged: bytes changed, cut short
// or grown.
Bytes mutatedList(std::mt19937& random, std::size_t entries) {
  Bytes list(2 + 20 * entries, 0);
  for (std::size_t i = 0; i < entries; ++i) {
    std::copy_n("DCP00001JPG", 11, list.begin() + 2 + 20 * static_cast<std::ptrdiff_t>(i));
  }
  const int changes = static_cast<int>(random() % 16);
  for (int i = 0; i < changes && !list.empty(); ++i) {
    list[random() % list.size()] = static_cast<std::uint8_t>(random());
  }
  switch (random() % 3) {
    case 0:
      list.resize(random() % (list.size() + 1));
      break;
    case 1:
      list.resize(list.size() + random() % 50, static_cast<std::uint8_t>(random()));
      break;
    default:
      break;
  }
  return list;
}

TEST(KodakParsers, RandomAndMutatedPacketsStayWithinThemselves) {
  std::mt19937 random(20261226);
  for (int round = 0; round < 5000; ++round) {
    const bool controlByte = round % 2 == 0;
    const std::size_t size = (controlByte ? 3 : 2) + random() % 1100;
    const Bytes packet = randomBytes(random, size);
    const auto check = kodak::checkPacket(packet, controlByte);
    ASSERT_EQ(check.data.size(), size - (controlByte ? 2 : 1));
    ASSERT_GE(check.data.data(), packet.data());
    ASSERT_LE(check.data.data() + check.data.size(), packet.data() + packet.size());
    std::uint8_t sum = 0;
    for (auto at = packet.begin() + (controlByte ? 1 : 0); at + 1 != packet.end(); ++at) sum ^= *at;
    ASSERT_EQ(check.checksumGood, sum == packet.back());
  }
}

TEST(KodakParsers, ListsNeverGiveMoreEntriesThanTheReplyHolds) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t entries = random() % 40;
    const Bytes list = mutatedList(random, entries);
    // The count a camera claims is as hostile as its bytes.
    const std::size_t claimed = random() % 2 ? entries : random() % 70000;
    const auto parsed = kodak::directoryEntries(list, claimed);
    const std::size_t held = list.size() < 2 ? 0 : (list.size() - 2) / 20;
    ASSERT_EQ(parsed.size(), std::min(claimed, held));
    for (const auto& entry : parsed) {
      ASSERT_EQ(entry.name.size(), 8u);
      ASSERT_EQ(entry.extension.size(), 3u);
    }
  }
}

TEST(KodakParsers, RandomThumbnailsAndEntriesDecodeWithoutFault) {
  std::mt19937 random(99);
  for (int round = 0; round < 200; ++round) {
    const Bytes grey = randomBytes(random, 72 * 48);
    const Bytes colour = randomBytes(random, 72 * 288);
    const auto greyBitmap = kodak::greyThumbnail(
        std::span<const std::uint8_t, kodak::greyThumbnailSize>(grey.data(), grey.size()));
    const auto colourBitmap = kodak::colourThumbnail(
        std::span<const std::uint8_t, kodak::colourThumbnailSize>(colour.data(), colour.size()));
    // Every grey pixel is one of the sixteen levels, in all three channels.
    for (std::size_t i = 0; i < greyBitmap.size(); i += 3) {
      ASSERT_EQ(greyBitmap[i] % 0x11, 0);
      ASSERT_EQ(greyBitmap[i], greyBitmap[i + 1]);
    }
    // Bitmap row 0 is camera row 71 (288 bytes a row), blue first.
    ASSERT_EQ(colourBitmap[0], colour[288 * 71 + 2]);
    const Bytes entry = randomBytes(random, 20);
    const auto parsed = kodak::directoryEntry(
        std::span<const std::uint8_t, kodak::directoryEntrySize>(entry.data(), entry.size()));
    ASSERT_EQ(parsed.size, std::uint32_t{entry[16]} << 24 | std::uint32_t{entry[17]} << 16 |
                               std::uint32_t{entry[18]} << 8 | entry[19]);
  }
}

TEST(KodakParsers, FileBlocksOfAnyTextKeepTheirMarksOrAreRefused) {
  std::mt19937 random(3);
  for (int round = 0; round < 2000; ++round) {
    const Bytes bytes = randomBytes(random, random() % 80);
    const std::string text(bytes.begin(), bytes.end());
    const auto block = kodak::fileBlock(text);
    ASSERT_EQ(block.has_value(), text.size() <= 48);
    if (!block) continue;
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), block->begin()));
    ASSERT_TRUE(std::all_of(block->begin() + 48, block->begin() + 56,
                            [](std::uint8_t b) { return b == 0xFF; }));
  }
}

}  // namespace
