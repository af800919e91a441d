#include "camera/drivers/Camera_JPEG.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "camera/Camera.h"
#include "pictures/ImageRecord.h"
#include "pictures/ImageStore.h"
#include "platform/File.h"

namespace {

constexpr int pictureWidth = 80;
constexpr int pictureHeight = 60;
constexpr int firstColumn = 8;
constexpr int topRow = 65;  // counted from the bitmap's bottom row

// libjpeg reports a fatal error through error_exit, which must not return.
// It leaves by a long jump back into decodeInto(), a frame that holds no C++
// object, so no destructor is ever skipped.
struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegLibraryError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  jpeg_destroy(info);
  std::longjmp(manager->jump, 1);
}

enum class Outcome { decoded, refusedSize, libraryError };

struct Header {
  unsigned width;
  unsigned height;
};

// Only C objects live here: the decompressor, the error manager, the file
// and the bitmap are the caller's.
Outcome decodeInto(std::FILE* file, jpeg_decompress_struct* info, ErrorManager* errors,
                   JpegThumbnailSizes sizes, Header* header, std::uint8_t* bitmap) {
  info->err = jpeg_std_error(&errors->standard);
  errors->standard.error_exit = jpegLibraryError;
  if (setjmp(errors->jump)) return Outcome::libraryError;
  jpeg_create_decompress(info);
  jpeg_stdio_src(info, file);
  jpeg_read_header(info, TRUE);
  header->width = info->image_width;
  header->height = info->image_height;
  if (header->width == 160 && header->height == 120) {
    info->scale_num = 1;
    info->scale_denom = 2;
  } else if (!(sizes == JpegThumbnailSizes::also80x60 && header->width == 80 &&
               header->height == 60)) {
    jpeg_destroy_decompress(info);
    return Outcome::refusedSize;
  }
  // A grey picture is drawn in grey: three samples a pixel whatever it holds.
  if (info->jpeg_color_space == JCS_GRAYSCALE) info->out_color_space = JCS_RGB;
  jpeg_start_decompress(info);
  const JDIMENSION rowSamples =
      info->output_width * static_cast<JDIMENSION>(info->output_components);
  JSAMPARRAY row =
      (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, rowSamples, 1);
  const bool threeSamples = info->output_components == 3;
  const JDIMENSION columns = info->output_width < pictureWidth
                                 ? info->output_width
                                 : static_cast<JDIMENSION>(pictureWidth);
  for (int r = 0; info->output_scanline < info->output_height; ++r) {
    jpeg_read_scanlines(info, row, 1);
    if (!threeSamples || r >= pictureHeight) continue;
    std::uint8_t* out = bitmap + (topRow - r) * ImageRecord::thumbnailRowBytes + firstColumn * 3;
    const JSAMPLE* in = row[0];
    for (JDIMENSION x = 0; x < columns; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return Outcome::decoded;
}

}  // namespace

int decodeJpegThumbnail(Camera& driver, const std::string& path, ImageRecord& record,
                        JpegThumbnailSizes sizes) {
  const auto hostPath = platform::hostPath(path);
  std::FILE* file = hostPath ? std::fopen(hostPath->c_str(), "rb") : nullptr;
  if (!file) {
    driver.log("Unable to open JFIF/JPEG thumbnail.");
    return 1;
  }
  driver.log("Creating thumbnail bitmap.");
  ImageStore& store = driver.pictures();
  ImageRecord::Thumbnail bitmap = store.thumbnail(record);
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  Header header{};
  const Outcome outcome = decodeInto(file, &info, &errors, sizes, &header, bitmap.data());
  std::fclose(file);

  switch (outcome) {
    case Outcome::decoded:
      store.setThumbnail(record, bitmap);
      store.refresh(&record);
      return 1;
    case Outcome::refusedSize:
      driver.log("Unsuported thumbnail image size (" + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + ").");
      return 0;
    case Outcome::libraryError:
      driver.log(std::nullopt, std::string("==> JPEG library error: ") + errors.message);
      // The rows decoded before the error stay.
      store.setThumbnail(record, bitmap);
      driver.log("Failed to load thumbnail.", "possible reason: unsupported thumbnail format?");
      return 0;
  }
  return 0;
}
