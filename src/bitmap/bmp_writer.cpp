// SPDX-License-Identifier: MIT
#include "bitmap/bmp_writer.h"

#include <cstring>
#include <new>
#include <utility>

#include "bitmap/rows.h"

namespace {

constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t PIXELS_PER_METRE = 2835;  // 72 dots per inch

// Stores the low 16 bits of v, low byte first whatever the host's byte order, and returns the
// position behind them, so that calls chain through one moving pointer.
uint8_t* put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return p + 2;
}

uint8_t* put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return p + 4;
}

}  // namespace

uint64_t bmp24_file_bytes(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 0;
  // A 2 x 2 image has 6 bytes a row, padded to 8: 54 + 8 * 2 = 70.
  uint64_t total = BMP24_HEADERS_BYTES + row_stride_bytes(width, 24) * static_cast<uint64_t>(height);
  return total > UINT32_MAX ? 0 : total;
}

void write_bmp24(const DecodedImage& image, uint8_t* dst) {
  // The size must be one that bmp24_file_bytes() accepts: a total of 0 would wrap in the
  // subtraction for the pixel bytes below.
  const uint64_t total = bmp24_file_bytes(image.width, image.height);
  const uint64_t stride = row_stride_bytes(image.width, 24);
  uint8_t* p = dst;
  *p++ = 'B';
  *p++ = 'M';
  p = put32(p, static_cast<uint32_t>(total));
  p = put32(p, 0);  // reserved1, reserved2
  p = put32(p, BMP24_HEADERS_BYTES);
  p = put32(p, INFO_HEADER_BYTES);
  p = put32(p, static_cast<uint32_t>(image.width));
  p = put32(p, static_cast<uint32_t>(image.height));  // positive: bottom row first
  p = put16(p, 1);
  p = put16(p, 24);
  p = put32(p, 0);  // no compression
  p = put32(p, static_cast<uint32_t>(total - BMP24_HEADERS_BYTES));
  p = put32(p, PIXELS_PER_METRE);
  p = put32(p, PIXELS_PER_METRE);
  p = put32(p, 0);  // colors_used
  p = put32(p, 0);  // colors_important
  const size_t row = 3 * static_cast<size_t>(image.width);
  // The image holds its top row first and the file its bottom row, so the rows are taken
  // backwards; r is signed, so that the loop can end at -1.
  for (int32_t r = image.height - 1; r >= 0; --r) {
    std::memcpy(p, image.pixels.get() + row * static_cast<size_t>(r), row);
    // At most 3 bytes; at width 2, stride 8 less row 6 clears 2.
    std::memset(p + row, 0, static_cast<size_t>(stride) - row);
    p += stride;
  }
}

int bmp24_file(const DecodedImage& image, std::string* file) {
  const uint64_t bytes = bmp24_file_bytes(image.width, image.height);
  if (bytes == 0) return BMP_ERR_NOMEM_PIXELS;
  // Built apart and moved at the end, so a failure leaves *file as it was.
  std::string made;
  try {
    made.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return BMP_ERR_NOMEM_PIXELS;
  }
  write_bmp24(image, reinterpret_cast<uint8_t*>(made.data()));
  *file = std::move(made);
  return 0;
}
