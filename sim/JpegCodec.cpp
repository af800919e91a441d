/*
 * Converts between JPEG bytes and RGB pixels with libjpeg, and shrinks RGB images by averaging.
 * Decoding and encoding take the same path: a heap-held state object gets its error hooks, then
 * the jump target, then the libjpeg object, and only then does work that can fail begin. A fatal
 * libjpeg error jumps back into the call, which returns an empty result, and the state's
 * destructor frees what libjpeg had allocated.
 */
#include "sim/JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

// jpeglib.h needs FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace sim {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return; it jumps back to the call that set up the decoder.
struct ErrorManager {
  // Must stay the first member: libjpeg hands back only a pointer to this part, and jumpBack casts
  // it to the whole struct.
  jpeg_error_mgr manager{};
  std::jmp_buf back{};
};

void jumpBack(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(errors->back, 1);
}

void ignoreMessage(j_common_ptr) {}

struct Decompressor {
  ErrorManager errors;
  jpeg_decompress_struct info{};
  // Set once the create call has returned, so the destructor never destroys an object that was not
  // set up.
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

struct Compressor {
  ErrorManager errors;
  jpeg_compress_struct info{};
  // libjpeg allocates this buffer with malloc, hence the free in the destructor instead of delete.
  unsigned char* output = nullptr;
  unsigned long size = 0;
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
    std::free(output);
  }
};

}  // namespace

RgbImage scaledDown(const RgbImage& source, int width, int height) {
  RgbImage result{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const int top = y * source.height / height;
    // Blocks meet without gaps: 5 rows made into 2 give rows 0-1 and 2-4. When enlarging, the max
    // keeps a block from being empty: 2 rows made into 3 use rows 0, 0 and 1.
    const int bottom = std::max(top + 1, (y + 1) * source.height / height);
    for (int x = 0; x < width; ++x) {
      const int left = x * source.width / width;
      const int right = std::max(left + 1, (x + 1) * source.width / width);
      unsigned sums[3] = {0, 0, 0};
      for (int sy = top; sy < bottom; ++sy) {
        const std::uint8_t* pixel =
            source.pixels.data() + (static_cast<std::size_t>(sy) * source.width + left) * 3;
        for (int sx = left; sx < right; ++sx, pixel += 3) {
          for (int c = 0; c < 3; ++c) sums[c] += pixel[c];
        }
      }
      const auto count = static_cast<unsigned>((bottom - top) * (right - left));
      std::uint8_t* target = result.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        target[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
      }
    }
  }
  return result;
}

std::optional<RgbImage> JpegCodec::decode(const std::vector<std::uint8_t>& bytes, int minimumWidth,
                                          int minimumHeight) {
  if (bytes.size() < 4) return std::nullopt;
  // Everything the jump back may find half done lives on the heap, so the
  // jump skips no destructor and no local changes after setjmp.
  const auto state = std::make_unique<Decompressor>();
  auto image = std::make_unique<RgbImage>();
  state->info.err = jpeg_std_error(&state->errors.manager);
  state->errors.manager.error_exit = jumpBack;
  state->errors.manager.output_message = ignoreMessage;
  // Must come before the first libjpeg call that can fail, since jumpBack needs a filled jump
  // buffer.
  if (setjmp(state->errors.back) != 0) return std::nullopt;

  jpeg_create_decompress(&state->info);
  state->created = true;
  jpeg_mem_src(&state->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&state->info, TRUE);
  // Set after jpeg_read_header, which fills in its own defaults for these fields.
  state->info.out_color_space = JCS_RGB;
  state->info.scale_num = 1;
  state->info.scale_denom = 1;
  // Tries the strongest shrink first. For a 640 x 480 picture, a minimum of 80 x 54 takes 8 (80 x
  // 60), while 100 x 54 takes 4 (160 x 120). If none fits, the picture keeps its full size.
  for (unsigned int shrink = 8; shrink > 1 && (minimumWidth > 0 || minimumHeight > 0);
       shrink /= 2) {
    if (state->info.image_width / shrink >= static_cast<unsigned int>(minimumWidth) &&
        state->info.image_height / shrink >= static_cast<unsigned int>(minimumHeight)) {
      state->info.scale_denom = shrink;
      break;
    }
  }
  jpeg_start_decompress(&state->info);
  // The output size is known only after jpeg_start_decompress has applied the scale.
  image->width = static_cast<int>(state->info.output_width);
  image->height = static_cast<int>(state->info.output_height);
  const std::size_t row = static_cast<std::size_t>(image->width) * 3;
  image->pixels.resize(row * static_cast<std::size_t>(image->height));
  while (state->info.output_scanline < state->info.output_height) {
    JSAMPROW line = image->pixels.data() + row * state->info.output_scanline;
    jpeg_read_scanlines(&state->info, &line, 1);
  }
  jpeg_finish_decompress(&state->info);
  return std::move(*image);
}

std::vector<std::uint8_t> JpegCodec::encode(const RgbImage& image, int quality) {
  const auto state = std::make_unique<Compressor>();
  state->info.err = jpeg_std_error(&state->errors.manager);
  state->errors.manager.error_exit = jumpBack;
  state->errors.manager.output_message = ignoreMessage;
  if (setjmp(state->errors.back) != 0) return {};

  jpeg_create_compress(&state->info);
  state->created = true;
  jpeg_mem_dest(&state->info, &state->output, &state->size);
  state->info.image_width = static_cast<JDIMENSION>(image.width);
  state->info.image_height = static_cast<JDIMENSION>(image.height);
  state->info.input_components = 3;
  state->info.in_color_space = JCS_RGB;
  // Needs the input colour space set first, as the defaults depend on it.
  jpeg_set_defaults(&state->info);
  jpeg_set_quality(&state->info, quality, TRUE);
  jpeg_start_compress(&state->info, TRUE);
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  while (state->info.next_scanline < state->info.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the row. The image must hold
    // width x height x 3 bytes.
    auto* line = const_cast<JSAMPROW>(image.pixels.data() + row * state->info.next_scanline);
    jpeg_write_scanlines(&state->info, &line, 1);
  }
  jpeg_finish_compress(&state->info);
  // The buffer pointer and size are final only after jpeg_finish_compress; the bytes are copied
  // out before the state frees them.
  return std::vector<std::uint8_t>(state->output, state->output + state->size);
}

}  // namespace sim
