// SPDX-License-Identifier: MIT
// What the device shows for a picture, and how far two pictures are apart,
// written out here from the definitions (no code of src/): pixels are byte
// triples blue, green, red, back to back.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/startup_oracle.h"

namespace rendering {

// Each pixel's RGB565 word with the 0xCD rule, widened back.
inline std::vector<uint8_t> device_rendering(const std::vector<uint8_t>& bgr) {
  std::vector<uint8_t> out;
  out.reserve(bgr.size());
  for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
    const std::vector<uint8_t> shown = startup_oracle::shown(
        startup_oracle::stored_word(startup_oracle::rgb565(bgr[i], bgr[i + 1], bgr[i + 2])));
    out.insert(out.end(), shown.begin(), shown.end());
  }
  return out;
}

// Peak signal-to-noise ratio of b against a (the same size), over all
// channels, in dB.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    squares += d * d;
  }
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

}  // namespace rendering
