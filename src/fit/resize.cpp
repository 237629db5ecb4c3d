// SPDX-License-Identifier: MIT
#include "fit/resize.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

int resize_rgba(const uint8_t* in, int32_t width, int32_t height, const ResizeRegion& region,
                uint8_t* out) {
  // Strides are in bytes, 4 a pixel. Channel 3 is the alpha, and flags of 0 say the input is not
  // premultiplied, so the library weights the colours by alpha itself and divides it out
  // afterwards.
  const int ok = stbir_resize_region(
      in, width, height, 4 * width, out, region.out_width, region.out_height, 4 * region.out_width,
      STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
      STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr, static_cast<float>(region.s0),
      static_cast<float>(region.t0), static_cast<float>(region.s1), static_cast<float>(region.t1));
  return ok ? 0 : -1;
}
