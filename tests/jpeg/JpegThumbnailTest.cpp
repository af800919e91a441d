/*
 * Feeds good, refused, damaged and random JPEG files to decodeJpegThumbnail and checks its result,
 * the status, the logged lines and the bitmap. Each test writes its bytes to one file, decodes it
 * for one record, and reads that record's bitmap back from the host's store. The bitmap starts out
 * in one plain grey, so a pixel that still has this level counts as not drawn. The sized and
 * damaged cases are tables of parameters; the last test makes its damage from a seeded generator
 * and sorts each round into one of three outcomes.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <regex>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "camera/drivers/Camera_JPEG.h"
#include "pictures/ImageRecord.h"
#include "sim/JpegCodec.h"
#include "tests/support/HostFixture.h"
#include "tests/support/LogLines.h"

namespace test {
namespace {

// The level a new record's bitmap is expected to hold before any decoding. Tests that look for
// undrawn pixels depend on it.
constexpr std::uint8_t grey = 204;

// A picture in four quadrants of plain colours: red, green, blue, white.
sim::RgbImage quadrants(int width, int height) {
  // Pixels here are red, green, blue with the top row first, while the bitmap read by at() is
  // blue, green, red with the bottom row first. Four different corners therefore show up a
  // flipped, mirrored or channel-swapped result.
  sim::RgbImage image{width, height, std::vector<std::uint8_t>(width * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = &image.pixels[(y * width + x) * 3];
      // At 160 x 120 the right half starts at column 80 and the bottom half at row 60.
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const std::uint8_t red = !bottom && !right ? 255 : bottom && right ? 255 : 0;
      const std::uint8_t green = !bottom && right ? 255 : bottom && right ? 255 : 0;
      const std::uint8_t blue = bottom && !right ? 255 : bottom && right ? 255 : 0;
      pixel[0] = red;
      pixel[1] = green;
      pixel[2] = blue;
    }
  }
  return image;
}

// A one-component JPEG of one grey level.
std::vector<std::uint8_t> greyJpeg(int width, int height, std::uint8_t level) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The standard error handler ends the whole process on a fatal error, so no call below needs its
  // result checked.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* output = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one itself and stores its address and length here. Both
  // are final only after jpeg_finish_compress, and the caller has to free the buffer, so the bytes
  // are copied out first.
  jpeg_mem_dest(&info, &output, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, which must be set before this call. They also
  // reset the quality, so that is set after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One row serves for the whole height, because the picture is a single level.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width), level);
  while (info.next_scanline < info.image_height) {
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(output, output + size);
  std::free(output);
  return bytes;
}

// In the order the bitmap stores them, blue first.
struct Pixel {
  std::uint8_t blue, green, red;
};

// Row 0 is the lowest row of the picture, so the top row of the drawn area is row 65. The caller
// keeps column and row in range; nothing is checked here.
Pixel at(const ImageRecord::Thumbnail& bitmap, int column, int rowFromBottom) {
  const std::uint8_t* p = &bitmap[rowFromBottom * ImageRecord::thumbnailRowBytes + column * 3];
  return {p[0], p[1], p[2]};
}

// JPEG loss and scaling shift colours a little, hence the tolerance of 40. The sums are done in
// int and cannot wrap: for 250 against 255 they compare 290 >= 255 and 250 <= 295.
bool near(std::uint8_t value, std::uint8_t expected) {
  return value + 40 >= expected && value <= expected + 40;
}

// Takes red, green, blue, the reverse of Pixel's order. Returning an AssertionResult makes a
// failed check print the colours found.
testing::AssertionResult looksLike(Pixel pixel, std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue) {
  if (near(pixel.red, red) && near(pixel.green, green) && near(pixel.blue, blue)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "red " << int(pixel.red) << " green " << int(pixel.green)
                                     << " blue " << int(pixel.blue);
}

// Gives each test a record in the host's store and a driver to decode with. The driver is built on
// the host, so it is made after the base set-up and dropped before the base tear-down.
class JpegThumbnailTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    driver = std::make_unique<TestCamera>(*host, std::make_shared<TestCamera::Script>());
    host->store.add(record);
  }
  void TearDown() override {
    driver.reset();
    HostFixture::TearDown();
  }
  void write(const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // decode() opens it. An empty vector leaves an empty file.
    std::ofstream(path("t.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  int decode(JpegThumbnailSizes sizes) {
    return decodeJpegThumbnail(*driver, path("t.jpg"), *record, sizes);
  }
  ImageRecord::Thumbnail bitmap() const { return host->store.thumbnail(*record); }
  // Looks at every byte of the bitmap, margins included, so one drawn pixel of another level is
  // enough to make it false.
  bool untouched() const {
    const auto pixels = bitmap();
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == grey; });
  }

  std::shared_ptr<ImageRecord> record =
      std::make_shared<ImageRecord>("\\DCIM\\", "PIC.JPG", 10, 0, 0, true, false);
  std::unique_ptr<TestCamera> driver;
};

struct DecodedCase {
  const char* name;
  int width, height;
  JpegThumbnailSizes sizes;
};

// Without this, GoogleTest would print the case as raw bytes.
void PrintTo(const DecodedCase& c, std::ostream* os) { *os << c.name; }

class DecodedTest : public JpegThumbnailTest, public testing::WithParamInterface<DecodedCase> {};

// The picture lands upright in columns 8-87 and rows 6-65 from the bottom; the
// margins keep what they held.
TEST_P(DecodedTest, FillsTheMiddleUprightAndKeepsTheMargins) {
  const DecodedCase& c = GetParam();
  write(sim::JpegCodec::encode(quadrants(c.width, c.height), 95));
  EXPECT_EQ(decode(c.sizes), 1);
  EXPECT_EQ(host->status(), "Creating thumbnail bitmap.");
  const auto pixels = bitmap();
  // Each sample lies two pixels inside the corner of the drawn area: columns 10 and 85 within
  // 8-87, rows 63 and 8 within 6-65. That keeps it far from the borders between quadrants, where
  // colours blend.
  EXPECT_TRUE(looksLike(at(pixels, 10, 63), 255, 0, 0)) << "top left is red";
  EXPECT_TRUE(looksLike(at(pixels, 85, 63), 0, 255, 0)) << "top right is green";
  EXPECT_TRUE(looksLike(at(pixels, 10, 8), 0, 0, 255)) << "bottom left is blue";
  EXPECT_TRUE(looksLike(at(pixels, 85, 8), 255, 255, 255)) << "bottom right is white";
  // The first four points lie just outside the left, right, bottom and top edges, so a picture
  // placed one pixel off is caught; the last is the corner of the bitmap.
  for (const auto& [column, row] : {std::pair{7, 30}, {88, 30}, {40, 5}, {40, 66}, {0, 0}}) {
    const Pixel margin = at(pixels, column, row);
    EXPECT_EQ(margin.red, grey) << column << "," << row;
    EXPECT_EQ(margin.blue, grey) << column << "," << row;
  }
  EXPECT_EQ(occurrences(lines(), "Failed to load thumbnail."), 0);
}

// Both accepted sizes have to fill the same 80 x 60 area: the larger is halved, the smaller is
// drawn as it is.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DecodedTest,
    testing::Values(DecodedCase{"Dc240HalfSize", 160, 120, JpegThumbnailSizes::only160x120},
                    DecodedCase{"ProjectOHalfSize", 160, 120, JpegThumbnailSizes::also80x60},
                    DecodedCase{"ProjectOFullSize", 80, 60, JpegThumbnailSizes::also80x60}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  int width, height;
  JpegThumbnailSizes sizes;
  const char* status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTest : public JpegThumbnailTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, NamesTheSizeAndLeavesTheBitmap) {
  const RefusedCase& c = GetParam();
  write(sim::JpegCodec::encode(quadrants(c.width, c.height), 90));
  EXPECT_EQ(decode(c.sizes), 0);
  EXPECT_EQ(host->status(), c.status);
  EXPECT_TRUE(untouched());
}

// The first case is refused only because of the sizes it allows; the same 80 x 60 picture decodes
// under also80x60. The turned one has as many pixels as 160 x 120, so width and height must each
// be compared.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RefusedTest,
    testing::Values(RefusedCase{"SmallForADc240", 80, 60, JpegThumbnailSizes::only160x120,
                                "Unsuported thumbnail image size (80x60)."},
                    RefusedCase{"Large", 640, 480, JpegThumbnailSizes::also80x60,
                                "Unsuported thumbnail image size (640x480)."},
                    RefusedCase{"Turned", 120, 160, JpegThumbnailSizes::also80x60,
                                "Unsuported thumbnail image size (120x160)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegThumbnailTest, AFileThatIsNoJpegIsALibraryError) {
  write({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  EXPECT_EQ(decode(JpegThumbnailSizes::only160x120), 0);
  const auto logged = after(lines(), "Creating thumbnail bitmap.");
  ASSERT_EQ(logged.size(), 3u);
  // Only the start is compared, because libjpeg's message goes on with the first two bytes of the
  // file, here 0x47 0x49.
  EXPECT_TRUE(logged[0].starts_with("==> JPEG library error: Not a JPEG file")) << logged[0];
  EXPECT_EQ(logged[1], "Failed to load thumbnail.");
  EXPECT_EQ(logged[2], "possible reason: unsupported thumbnail format?");
  EXPECT_TRUE(untouched());
}

TEST_F(JpegThumbnailTest, AnEmptyFileIsALibraryErrorToo) {
  write({});
  EXPECT_EQ(decode(JpegThumbnailSizes::also80x60), 0);
  EXPECT_EQ(host->status(), "Failed to load thumbnail.");
}

TEST_F(JpegThumbnailTest, ATruncatedFileDecodesAsFarAsItGoes) {
  auto bytes = sim::JpegCodec::encode(quadrants(160, 120), 95);
  // A baseline JPEG stores its rows from the top down, so the cut costs the lower part. libjpeg
  // treats the early end of the data as a warning, not an error, and decoding still succeeds.
  bytes.resize(bytes.size() * 2 / 3);
  write(bytes);
  EXPECT_EQ(decode(JpegThumbnailSizes::only160x120), 1);
  EXPECT_TRUE(looksLike(at(bitmap(), 10, 63), 255, 0, 0)) << "the top arrived";
}

TEST_F(JpegThumbnailTest, AGreyPictureIsDrawnInGrey) {
  write(greyJpeg(160, 120, 100));
  EXPECT_EQ(decode(JpegThumbnailSizes::only160x120), 1);
  // The level 100 accepts 60 to 140, which leaves out the untouched 204, so a bitmap that was
  // never drawn fails here.
  EXPECT_TRUE(looksLike(at(bitmap(), 40, 30), 100, 100, 100));
}

TEST_F(JpegThumbnailTest, AMissingFileDrawsNothingAndStillCounts) {
  // A result of 1 therefore does not prove that anything was drawn; only the status and the bitmap
  // tell this case from a real success.
  EXPECT_EQ(decode(JpegThumbnailSizes::only160x120), 1);
  EXPECT_EQ(host->status(), "Unable to open JFIF/JPEG thumbnail.");
  EXPECT_TRUE(untouched());
}

// Where the first marker with this code starts (FF code); the end when
// there is none. Before the scan the stream holds only markers.
std::size_t markerAt(const std::vector<std::uint8_t>& bytes, std::uint8_t code) {
  // Comparing i + 1 with the size keeps the second byte in range and also holds for an empty
  // vector, where size() - 1 would wrap.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  }
  return bytes.size();
}

// A 160 x 120 thumbnail damaged where the outcome is known from the JPEG
// layout: the frame header (FF C0) holds the height at +5 and the width at
// +7, the first Huffman table (FF C4) its class and index at +4, the first
// quantisation table (FF DB) its index at +4.
struct BrokenCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table below cannot capture anything.
  void (*damage)(std::vector<std::uint8_t>& bytes);
  const char* status;
  const char* libraryError;  // null: no library error
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenTest : public JpegThumbnailTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTest, FailsWithItsOwnTextAndDrawsNothing) {
  auto bytes = sim::JpegCodec::encode(quadrants(160, 120), 80);
  ASSERT_EQ(bytes[0], 0xFF);
  ASSERT_EQ(bytes[1], 0xD8);
  GetParam().damage(bytes);
  write(bytes);
  EXPECT_EQ(decode(JpegThumbnailSizes::also80x60), 0);
  EXPECT_EQ(host->status(), GetParam().status);
  const auto logged = after(lines(), "Creating thumbnail bitmap.");
  // A library error logs three lines, and the status is the middle one, not the last. A refused
  // size logs its own line alone.
  if (GetParam().libraryError) {
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], std::string("==> JPEG library error: ") + GetParam().libraryError);
    EXPECT_EQ(logged[2], "possible reason: unsupported thumbnail format?");
  } else {
    EXPECT_EQ(logged, std::vector<std::string>{GetParam().status});
  }
  EXPECT_TRUE(untouched());
}

// Height and width are two bytes each, high byte first: 120 is 00 78, so putting 121 in the low
// byte at +6 gives 160x121. Huffman index 5 is outside the valid 0 to 3 and fails when the table
// is read. Quantisation index 3 is valid, so that table loads into slot 3, and the error comes
// later, when the picture needs slot 0.
INSTANTIATE_TEST_SUITE_P(
    Damage, BrokenTest,
    testing::Values(
        BrokenCase{"StartOfImageMarker", [](auto& b) { b[1] = 0x00; }, "Failed to load thumbnail.",
                   "Not a JPEG file: starts with 0xff 0x00"},
        BrokenCase{"HeightInTheFrameHeader", [](auto& b) { b[markerAt(b, 0xC0) + 6] = 121; },
                   "Unsuported thumbnail image size (160x121).", nullptr},
        BrokenCase{"WidthInTheFrameHeader",
                   [](auto& b) {
                     // 01 40 is 256 + 64 = 320.
                     b[markerAt(b, 0xC0) + 7] = 0x01;
                     b[markerAt(b, 0xC0) + 8] = 0x40;
                   },
                   "Unsuported thumbnail image size (320x120).", nullptr},
        BrokenCase{"WidthZero",
                   [](auto& b) {
                     // libjpeg rejects a zero width while reading the header, so this ends as a
                     // library error and not as a refused size.
                     b[markerAt(b, 0xC0) + 7] = 0;
                     b[markerAt(b, 0xC0) + 8] = 0;
                   },
                   "Failed to load thumbnail.", "Empty JPEG image (DNL not supported)"},
        BrokenCase{"CutBeforeTheScan", [](auto& b) { b.resize(markerAt(b, 0xDA)); },
                   "Failed to load thumbnail.", "Invalid JPEG file structure: missing SOS marker"},
        BrokenCase{"HuffmanTableIndex", [](auto& b) { b[markerAt(b, 0xC4) + 4] = 0x05; },
                   "Failed to load thumbnail.", "Bogus DHT index 5"},
        BrokenCase{"QuantisationTableIndex", [](auto& b) { b[markerAt(b, 0xDB) + 4] = 0x03; },
                   "Failed to load thumbnail.", "Quantization table 0x00 was not defined"}),
    [](const auto& info) { return std::string(info.param.name); });

// Garbage of every kind ends in one of the defined outcomes, never in a crash
// or a read past a buffer: each with its own texts, the margins never
// written, and a refused size leaving the whole bitmap as it was.
TEST_F(JpegThumbnailTest, MutatedThumbnailsNeverCrash) {
  const auto good = sim::JpegCodec::encode(quadrants(160, 120), 80);
  ImageRecord::Thumbnail blank;
  blank.fill(grey);
  const std::regex refusedSize(R"(Unsuported thumbnail image size \((\d+)x(\d+)\)\.)");
  // The fixed seed repeats the same sequence on each run, so a failing round can be found again by
  // its traced number.
  std::mt19937 random(11);
  int decoded = 0, refused = 0, failed = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    auto bytes = good;
    // One to eight bytes change. A change may hit the same place twice or write the value already
    // there, so a round can also leave the picture intact.
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    }
    // About one round in four is also cut, to anything from no bytes up to one less than the full
    // length.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    write(bytes);
    // Bitmap and log start afresh each round; otherwise the checks below could see what an earlier
    // round drew or logged.
    host->store.setThumbnail(*record, blank);
    host->clearLines();

    const int result = decode(JpegThumbnailSizes::also80x60);
    const auto pixels = bitmap();
    for (int row = 0; row < 72; ++row) {
      for (int column = 0; column < 96; ++column) {
        // Skips the 80 x 60 picture area, whose content depends on the damage; the other 2112 of
        // the 6912 pixels are margin.
        if (row >= 6 && row <= 65 && column >= 8 && column <= 87) continue;
        const Pixel margin = at(pixels, column, row);
        ASSERT_TRUE(margin.blue == grey && margin.green == grey && margin.red == grey)
            << "margin written at column " << column << ", row " << row;
      }
    }
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    ASSERT_EQ(logged.front(), "Creating thumbnail bitmap.");
    // The matches point into the last string of logged, which must stay alive and unchanged while
    // they are read.
    std::smatch size;
    if (result == 1) {
      ++decoded;
      // Damaged scan data can still decode, into wrong colours, so success is judged by the log
      // and the status and not by the picture.
      EXPECT_EQ(logged.size(), 1u) << logged.back();
      EXPECT_EQ(host->status(), "Creating thumbnail bitmap.");
    } else if (std::regex_match(logged.back(), size, refusedSize)) {
      ++refused;
      EXPECT_EQ(result, 0);
      const std::pair dimensions{std::stoi(size[1]), std::stoi(size[2])};
      // Damage may change the size in the header, but a refusal that names an accepted size would
      // mean the size check itself is wrong.
      EXPECT_NE(dimensions, std::pair(160, 120));
      EXPECT_NE(dimensions, std::pair(80, 60));
      EXPECT_EQ(logged.size(), 2u);
      EXPECT_TRUE(pixels == blank) << "a refused size draws nothing";
    } else {
      ++failed;
      EXPECT_EQ(result, 0);
      // Four lines here against three in the tests above, because logged still includes the
      // opening "Creating thumbnail bitmap." line. The count is asserted first, since the checks
      // below index into it.
      ASSERT_EQ(logged.size(), 4u) << logged.back();
      EXPECT_TRUE(logged[1].starts_with("==> JPEG library error: ")) << logged[1];
      EXPECT_EQ(logged[2], "Failed to load thumbnail.");
      EXPECT_EQ(logged[3], "possible reason: unsupported thumbnail format?");
      EXPECT_EQ(host->status(), "Failed to load thumbnail.");
    }
  }
  // The damage reaches every outcome.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace test
