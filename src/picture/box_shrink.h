// SPDX-License-Identifier: MIT
// The decoder's streaming pre-shrink: a picture of RGBA rows (sRGB, not
// premultiplied), as it is decoded, shrunk by a whole factor `box`, each
// pixel of the result the mean of a block of box x box pixels in linear
// light with the alpha premultiplied (a block cut by the picture's right or
// bottom edge: of the pixels it has), so that fine detail keeps its
// brightness as in placing. It holds one row of sums: a picture of any
// height costs the same. The result is ceil(width / box) x ceil(height /
// box); placing then resizes it to the screen in linear light as it would
// the whole picture.
#pragma once

#include <cstdint>
#include <vector>

class BoxShrink {
 public:
  // Takes each finished row of the result, 4 bytes a pixel: 0 to go on.
  using Emit = int (*)(void* context, const uint8_t* row);

  // For a picture of width x height shrunk by box >= 1. 0, or -1 when the
  // sizes are not positive.
  int start(int32_t width, int32_t height, int32_t box);
  int32_t width() const { return out_width_; }
  int32_t height() const { return out_height_; }

  // Takes `count` rows of the picture, back to back, in order, and hands on
  // each row of the result once it is complete. 0, or -1 when `emit` failed
  // or more rows came than the picture has.
  int rows(const uint8_t* pixels, int32_t count, Emit emit, void* context);

 private:
  int flush(Emit emit, void* context);

  int32_t width_ = 0, height_ = 0, box_ = 1;
  int32_t out_width_ = 0, out_height_ = 0;
  int32_t row_ = 0;                 // rows taken so far
  std::vector<double> sums_;        // red, green, blue (premultiplied, linear) and alpha a pixel
  std::vector<uint8_t> out_;
};
