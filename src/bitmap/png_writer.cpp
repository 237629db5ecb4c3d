// SPDX-License-Identifier: MIT
#include "bitmap/png_writer.h"

#include <utility>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

// Copies the picture's blue, green, red pixels into a red, green, blue buffer and has
// stb_image_write encode it, gathering the pieces it hands to append in one string that reaches
// the caller only on success.
struct Output {
  std::string bytes;
  bool failed = false;
};

// Called from C code: no exception may leave it.
void append(void* context, void* data, int size) {
  Output* output = static_cast<Output*>(context);
  try {
    output->bytes.append(static_cast<const char*>(data), static_cast<size_t>(size));
  } catch (...) {
    // The callback has no return value, so the failure is kept here for png_file to test once the
    // encoder returns.
    output->failed = true;
  }
}

}  // namespace

int png_file(const DecodedImage& image, std::string* file) {
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  Block<uint8_t> rgb = allocate_zeroed<uint8_t>(3 * n);
  if (!rgb) return BMP_ERR_NOMEM_PIXELS;
  const uint8_t* in = image.pixels.get();
  for (size_t i = 0; i < n; ++i) {
    rgb[3 * i] = in[3 * i + 2];
    rgb[3 * i + 1] = in[3 * i + 1];
    rgb[3 * i + 2] = in[3 * i];
  }
  Output output;
  // Rows lie back to back in rgb, so the stride is 3 * width.
  if (!stbi_write_png_to_func(append, &output, image.width, image.height, 3, rgb.get(),
                              3 * image.width) ||
      output.failed) {
    return BMP_ERR_NOMEM_PIXELS;
  }
  *file = std::move(output.bytes);
  return 0;
}
