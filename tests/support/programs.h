// SPDX-License-Identifier: MIT
// Inputs for the end-to-end tests of the corvane binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/hex_builder.h"
#include "support/process.h"

inline const std::string BANNER_HEAD =
    "\nCorvane: A utility to change the startup screen on the X1\nv0.2, June 03, 2004.\n";
inline const std::string BANNER_TAIL =
    "\nUPDATE FIRMWARE AT YOUR OWN RISK. NO WARRANTY IS GIVEN, EXPRESS OR IMPLIED.\n\n";

// A 24-bit bitmap of width x height whose pixels come from `pixel` (0xRRGGBB,
// row 0 at the top).
inline std::vector<uint8_t> bitmap_24(int32_t width, int32_t height, bmp_builder::PixelFn pixel) {
  bmp_builder::Bmp b;
  b.width = width;
  b.height = height;
  b.pixel = std::move(pixel);
  return bmp_builder::build(b);
}

// Flat shapes on a ground: codes to a few words a row.
inline uint32_t shapes_rgb(int r, int c) {
  if (r >= 100 && r < 300 && c >= 200 && c < 500) return 0xE02030;
  if ((r - 400) * (r - 400) + (c - 600) * (c - 600) < 90 * 90) return 0xF8D020;
  return 0x102860;
}

// No two neighbours in a row alike: one literal a pixel.
inline uint32_t noise_rgb(int r, int c) { return ((c & 1) ? 0xFFFFFF : 0x000000) ^ (r & 0x08u); }

inline std::string stdout_after_banner(const std::string& out) {
  // Banner: two fixed lines, the credit and address lines, the warranty notice.
  size_t tail = out.find(BANNER_TAIL);
  return tail == std::string::npos ? "<no banner>" : out.substr(tail + BANNER_TAIL.size());
}
