// SPDX-License-Identifier: MIT
// The resampler behind place_picture: stb_image_resize over RGBA bytes.
#pragma once

#include <cstdint>

// The output's size and the part of the input it is made from, in fractions
// of the input's sides (0 to 1: the whole input).
struct ResizeRegion {
  int32_t out_width = 0;
  int32_t out_height = 0;
  double s0 = 0, t0 = 0, s1 = 1, t1 = 1;
};

// Resamples `in` (width x height RGBA, rows back to back) into `out`
// (region.out_width x region.out_height RGBA), in linear light with the
// alpha premultiplied; per axis the Mitchell filter when it shrinks,
// Catmull-Rom when it grows, edges clamped. 0, or -1 when the resampler's
// working memory cannot be had.
int resize_rgba(const uint8_t* in, int32_t width, int32_t height, const ResizeRegion& region,
                uint8_t* out);
