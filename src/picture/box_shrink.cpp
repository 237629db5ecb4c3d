// SPDX-License-Identifier: MIT
#include "picture/box_shrink.h"

#include <algorithm>
#include <cmath>

namespace {

// sRGB's transfer curve, both ways.
struct Linear {
  // Indexed by the 8-bit channel value, so that rows() needs no std::pow for each pixel.
  double of[256];
  Linear() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      of[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
  }
};

const Linear& linear() {
  static const Linear table;
  return table;
}

uint8_t encoded(double linear_value) {
  const double c = std::clamp(linear_value, 0.0, 1.0);
  const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(255 * v));
}

}  // namespace

int BoxShrink::start(int32_t width, int32_t height, int32_t box) {
  if (width < 1 || height < 1 || box < 1) return -1;
  width_ = width;
  height_ = height;
  box_ = box;
  // Rounds up, so a cut block still gets a pixel: width 10 with box 4 gives 13 / 4 = 3.
  out_width_ = (width + box - 1) / box;
  out_height_ = (height + box - 1) / box;
  row_ = 0;
  sums_.assign(4 * static_cast<size_t>(out_width_), 0.0);
  out_.assign(4 * static_cast<size_t>(out_width_), 0);
  return 0;
}

int BoxShrink::flush(Emit emit, void* context) {
  // A plain row_ % box_ would give 0 for a full band. With box 4 and height 10, row_ 4 gives 4 - 0
  // = 4, and row_ 10 gives 10 - 8 = 2.
  const int32_t block_rows = row_ - (row_ - 1) / box_ * box_;  // rows in this band
  for (int32_t x = 0; x < out_width_; ++x) {
    const int32_t columns = std::min(box_, width_ - x * box_);
    double* s = &sums_[4 * static_cast<size_t>(x)];
    uint8_t* o = &out_[4 * static_cast<size_t>(x)];
    const double alpha = s[3];  // the sum of alphas (0..1 each)
    // Dividing by the summed alpha undoes the premultiplication; a fully transparent block has no
    // colour to recover and becomes black instead of 0 / 0.
    for (int k = 0; k < 3; ++k) o[k] = alpha > 0 ? encoded(s[k] / alpha) : 0;
    // Alpha is averaged over all pixels of the block: one opaque pixel among four gives 63.75,
    // stored as 64.
    o[3] = static_cast<uint8_t>(std::lround(255 * alpha / (static_cast<double>(columns) * block_rows)));
    // The next band adds to the same sums, so they must start from zero.
    s[0] = s[1] = s[2] = s[3] = 0;
  }
  return emit(context, out_.data());
}

int BoxShrink::rows(const uint8_t* pixels, int32_t count, Emit emit, void* context) {
  const Linear& lin = linear();
  for (int32_t r = 0; r < count; ++r) {
    if (row_ >= height_) return -1;
    const uint8_t* p = pixels + 4 * static_cast<size_t>(width_) * static_cast<size_t>(r);
    for (int32_t block = 0, x = 0; block < out_width_; ++block) {
      double* s = &sums_[4 * static_cast<size_t>(block)];
      for (const int32_t end = std::min(x + box_, width_); x < end; ++x, p += 4) {
        const double a = p[3] / 255.0;
        s[0] += lin.of[p[0]] * a;
        s[1] += lin.of[p[1]] * a;
        s[2] += lin.of[p[2]] * a;
        s[3] += a;
      }
    }
    ++row_;
    // The last row closes its band even when fewer than box_ rows came.
    if ((row_ % box_ == 0 || row_ == height_) && flush(emit, context) != 0) return -1;
  }
  return 0;
}
