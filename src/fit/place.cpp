// SPDX-License-Identifier: MIT
#include "fit/place.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fit/resize.h"

namespace {

constexpr int CHANNELS = 4;

size_t rgba_bytes(int32_t width, int32_t height) {
  return static_cast<size_t>(CHANNELS) * static_cast<size_t>(width) * static_cast<size_t>(height);
}

// One pixel over the background, in sRGB as a browser composes it:
// c * a + bg * (1 - a), rounded. Writes blue, green, red.
void compose(const uint8_t* rgba, const uint8_t background[3], uint8_t* bgr) {
  const unsigned a = rgba[3];
  if (a == 255) {
    bgr[0] = rgba[2];
    bgr[1] = rgba[1];
    bgr[2] = rgba[0];
    return;
  }
  for (int channel = 0; channel < 3; ++channel) {
    const unsigned v = (rgba[channel] * a + background[channel] * (255u - a) + 127u) / 255u;
    bgr[2 - channel] = static_cast<uint8_t>(v);
  }
}

void fill_background(DecodedImage& screen, const uint8_t background[3]) {
  uint8_t* p = screen.pixels.get();
  const size_t n = static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height);
  for (size_t i = 0; i < n; ++i, p += 3) {
    p[0] = background[2];
    p[1] = background[1];
    p[2] = background[0];
  }
}

// Composes the rectangle of `image` at (src_x, src_y), count_x x count_y
// pixels, onto the screen at (dst_x, dst_y).
void compose_rect(const RgbaImage& image, int32_t src_x, int32_t src_y, DecodedImage& screen,
                  int32_t dst_x, int32_t dst_y, int32_t count_x, int32_t count_y,
                  const uint8_t background[3]) {
  for (int32_t r = 0; r < count_y; ++r) {
    const uint8_t* in = image.pixels.get() +
                        CHANNELS * (static_cast<size_t>(src_y + r) * image.width + src_x);
    uint8_t* out = screen.pixels.get() + 3 * (static_cast<size_t>(dst_y + r) * screen.width + dst_x);
    for (int32_t c = 0; c < count_x; ++c) compose(in + CHANNELS * c, background, out + 3 * c);
  }
}

// Where a side of `length` pixels goes on a side of `room`, centred: the
// first pixel taken, the first pixel written, and how many.
struct Span {
  int32_t from, to, count;
};

Span centre(int32_t length, int32_t room) {
  if (length <= room) return {0, (room - length) / 2, length};
  return {(length - room) / 2, 0, room};
}

int resize(const RgbaImage& image, const ResizeRegion& region, RgbaImage* out) {
  RgbaImage result;
  result.width = region.out_width;
  result.height = region.out_height;
  result.pixels = allocate_zeroed<uint8_t>(rgba_bytes(result.width, result.height));
  if (!result.pixels) return FIT_ERR_NOMEM;
  if (resize_rgba(image.pixels.get(), image.width, image.height, region, result.pixels.get()) != 0) {
    return FIT_ERR_NOMEM;
  }
  *out = std::move(result);
  return 0;
}

int32_t scaled(int32_t length, double scale, int32_t room) {
  const long v = std::lround(static_cast<double>(length) * scale);
  return static_cast<int32_t>(std::clamp<long>(v, 1, room));
}

}  // namespace

int orient_picture(RgbaImage* image, int orientation) {
  if (orientation < 2 || orientation > 8) return 0;
  const int32_t w = image->width, h = image->height;
  const bool swaps = orientation >= 5;
  RgbaImage result;
  result.width = swaps ? h : w;
  result.height = swaps ? w : h;
  result.pixels = allocate_zeroed<uint8_t>(rgba_bytes(w, h));
  if (!result.pixels) return FIT_ERR_NOMEM;
  const uint32_t* in = reinterpret_cast<const uint32_t*>(image->pixels.get());
  uint32_t* out = reinterpret_cast<uint32_t*>(result.pixels.get());
  for (int32_t r = 0; r < result.height; ++r) {
    for (int32_t c = 0; c < result.width; ++c) {
      int32_t y = r, x = c;  // the stored pixel shown at (r, c)
      switch (orientation) {
        case 2: x = w - 1 - c; break;
        case 3: y = h - 1 - r; x = w - 1 - c; break;
        case 4: y = h - 1 - r; break;
        case 5: y = c; x = r; break;
        case 6: y = h - 1 - c; x = r; break;
        case 7: y = h - 1 - c; x = w - 1 - r; break;
        case 8: y = c; x = w - 1 - r; break;
      }
      std::memcpy(out + static_cast<size_t>(r) * result.width + c, in + static_cast<size_t>(y) * w + x, 4);
    }
  }
  *image = std::move(result);
  return 0;
}

const char* orientation_name(int orientation) {
  switch (orientation) {
    case 2: return "mirrored";
    case 3: return "turned 180 degrees";
    case 4: return "flipped upside down";
    case 5: return "transposed";
    case 6: return "turned 90 degrees clockwise";
    case 7: return "transversed";
    case 8: return "turned 90 degrees anticlockwise";
  }
  return "as stored";
}

int place_picture(const RgbaImage& image, const Placement& placement, DecodedImage* out) {
  const int32_t W = placement.width, H = placement.height;
  if (image.width < 1 || image.height < 1 || W < 1 || H < 1 || !image.pixels) {
    return FIT_ERR_ARGUMENT;
  }
  DecodedImage screen;
  screen.width = W;
  screen.height = H;
  screen.pixels = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(W) * H);
  if (!screen.pixels) return FIT_ERR_NOMEM;
  fill_background(screen, placement.background);

  const double sx = static_cast<double>(W) / image.width;
  const double sy = static_cast<double>(H) / image.height;
  const double s = placement.mode == FitMode::CONTAIN ? std::min(sx, sy) : std::max(sx, sy);
  // A picture that scaling would leave at its size (to within half a pixel:
  // an SVG drawn at its placed size) is copied, not resampled.
  const bool unscaled =
      placement.mode == FitMode::STRETCH
          ? image.width == W && image.height == H
          : std::lround(image.width * s) == image.width && std::lround(image.height * s) == image.height;
  if (placement.mode == FitMode::NONE || unscaled) {
    const Span x = centre(image.width, W), y = centre(image.height, H);
    compose_rect(image, x.from, y.from, screen, x.to, y.to, x.count, y.count, placement.background);
    *out = std::move(screen);
    return 0;
  }

  ResizeRegion region;  // the whole picture into W x H
  region.out_width = W;
  region.out_height = H;
  if (placement.mode == FitMode::COVER) {
    // The part of the picture that covers the screen, centred, in fractions
    // of the picture's sides.
    const double visible_x = W / s / image.width, visible_y = H / s / image.height;
    region.s0 = (1 - visible_x) / 2;
    region.s1 = region.s0 + visible_x;
    region.t0 = (1 - visible_y) / 2;
    region.t1 = region.t0 + visible_y;
  } else if (placement.mode == FitMode::CONTAIN) {
    region.out_width = scaled(image.width, s, W);
    region.out_height = scaled(image.height, s, H);
  }
  RgbaImage resized;
  if (resize(image, region, &resized) != 0) return FIT_ERR_NOMEM;
  const Span x = centre(resized.width, W), y = centre(resized.height, H);
  compose_rect(resized, x.from, y.from, screen, x.to, y.to, x.count, y.count, placement.background);
  *out = std::move(screen);
  return 0;
}
