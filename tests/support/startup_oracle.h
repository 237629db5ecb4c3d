// SPDX-License-Identifier: MIT
// A small decoder of the startup-image word stream, written from the format
// alone, for round trips in the tests:
//
//   literal  pixel                          one pixel
//   run      (count << 8) | 0xCD, pixel     count pixels, 2 <= count <= 204
//
// Rows are coded one after the other from the top, a run never crosses a row
// end, and nothing follows the last row. No pixel word has low byte 0xCD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace startup_oracle {

// RGB565 of blue, green, red, by the bit layout: red's top 5 bits in 15-11,
// green's top 6 in 10-5, blue's top 5 in 4-0.
inline uint16_t rgb565(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint16_t>((red >> 3) * 2048 + (green >> 2) * 32 + (blue >> 3));
}

// A pixel word as the image stores it: a low byte of 0xCD becomes 0xED.
inline uint16_t stored_word(uint16_t word) {
  return (word & 0xFF) == 0xCD ? static_cast<uint16_t>(word + 0x20) : word;
}

// What the device shows for a stored word, blue, green, red: each field's top
// bits repeated below it.
inline std::vector<uint8_t> shown(uint16_t word) {
  const unsigned r = word >> 11, g = (word >> 5) & 63, b = word & 31;
  return {static_cast<uint8_t>(b << 3 | b >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
          static_cast<uint8_t>(r << 3 | r >> 2)};
}

// One code of the stream: `length` pixels of `word` from (row, col).
struct Segment {
  int32_t row = 0;
  int32_t col = 0;
  int32_t length = 0;
  uint16_t word = 0;
};

struct Decoded {
  std::string error;              // empty when the stream is well formed
  std::vector<uint16_t> pixels;   // width * height words, row by row
  std::vector<Segment> segments;  // in stream order
};

// Decodes exactly `count` words into a width x height picture. Any fault of
// the stream (a bad run count, a run past the row end, a marker where a pixel
// belongs, words missing or left over) is reported in `error`.
inline Decoded decode(const uint16_t* words, size_t count, int32_t width, int32_t height) {
  Decoded d;
  size_t p = 0;
  auto fail = [&](const std::string& what) {
    d.error = what + " at word " + std::to_string(p);
    return d;
  };
  for (int32_t row = 0; row < height; ++row) {
    int32_t col = 0;
    while (col < width) {
      if (p >= count) return fail("stream ends inside row " + std::to_string(row));
      uint16_t w = words[p];
      int32_t length = 1;
      if ((w & 0xFF) == 0xCD) {
        length = w >> 8;
        if (length < 2 || length > 204) return fail("run count " + std::to_string(length));
        if (col + length > width) return fail("run crosses the end of row " + std::to_string(row));
        ++p;
        if (p >= count) return fail("marker without a pixel");
        w = words[p];
        if ((w & 0xFF) == 0xCD) return fail("pixel word with low byte 0xCD after a marker");
      }
      ++p;
      d.segments.push_back({row, col, length, w});
      d.pixels.insert(d.pixels.end(), static_cast<size_t>(length), w);
      col += length;
    }
  }
  if (p != count) return fail(std::to_string(count - p) + " words after the last row");
  return d;
}

}  // namespace startup_oracle
