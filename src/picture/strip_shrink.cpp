// SPDX-License-Identifier: MIT
#include "picture/strip_shrink.h"

// Averages blocks of pixels into one output row: shrunk_side fixes the number of columns, and
// shrink_strip sums each block's alpha and alpha-weighted colours before dividing.
int32_t shrunk_side(int32_t side, int32_t factor) { return (side + factor - 1) / factor; }

void shrink_strip(const uint8_t* strip, size_t stride, int32_t width, int32_t rows, int32_t factor,
                  uint8_t* out) {
  const int32_t columns = shrunk_side(width, factor);
  for (int32_t x = 0; x < columns; ++x) {
    const int32_t from = x * factor;
    const int32_t to = from + factor < width ? from + factor : width;
    uint64_t weighted[3] = {0, 0, 0};
    uint64_t alpha = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* p = strip + static_cast<size_t>(r) * stride + 4 * static_cast<size_t>(from);
      for (int32_t c = from; c < to; ++c, p += 4) {
        for (int k = 0; k < 3; ++k) weighted[k] += static_cast<uint64_t>(p[k]) * p[3];
        alpha += p[3];
      }
    }
    const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(to - from);
    uint8_t* q = out + 4 * static_cast<size_t>(x);
    for (int k = 0; k < 3; ++k) {
      // Adding half the divisor rounds to nearest, and a wholly transparent block has no weight to
      // divide by. Colour 200 at alpha 255 beside 100 at alpha 0 gives 200 with alpha 128.
      q[k] = alpha == 0 ? 0 : static_cast<uint8_t>((weighted[k] + alpha / 2) / alpha);
    }
    q[3] = static_cast<uint8_t>((alpha + count / 2) / count);
  }
}
