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

// Where a side of `length` pixels goes on a side of `room` when its first
// pixel lands at `offset` (negative where it overflows): the first pixel
// taken, the first pixel written, and how many.
struct Span {
  int32_t from, to, count;
};

Span span_at(int32_t length, int32_t room, int32_t offset) {
  Span s;
  s.from = offset < 0 ? -offset : 0;
  s.to = offset > 0 ? offset : 0;
  s.count = std::max(0, std::min(length - s.from, room - s.to));
  return s;
}

// (room - length) x position to the nearest whole pixel, a half towards
// zero: at 0.5 an odd difference leaves its extra pixel at the right.
int32_t whole_offset(int64_t room, int64_t length, double position) {
  const double d = static_cast<double>(room - length) * position;
  return static_cast<int32_t>(d >= 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5));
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

// A side of `length` at `scale`, in whole pixels: at least 1, and at most
// `most`.
int32_t scaled(int32_t length, double scale, double most) {
  const double v = std::round(static_cast<double>(length) * scale);
  return static_cast<int32_t>(std::clamp(v, 1.0, std::max(1.0, most)));
}

// The placed size in whole pixels of contain and none (and of a picture
// copied as it is): a contained side is never wider than the zoomed screen.
void whole_size(int32_t width, int32_t height, const Placement& placement, int32_t* out_w,
                int32_t* out_h) {
  double sx, sy;
  mode_scales(width, height, placement, &sx, &sy);
  const double z = placement.zoom;
  const bool capped = placement.mode == FitMode::CONTAIN;
  *out_w = scaled(width, sx * z, capped ? std::round(placement.width * z) : 1e9);
  *out_h = scaled(height, sy * z, capped ? std::round(placement.height * z) : 1e9);
}

// A picture that scaling would leave at its size (to within half a pixel:
// an SVG drawn at its placed size) is copied, not resampled.
bool copied(int32_t width, int32_t height, const Placement& placement) {
  if (placement.mode == FitMode::STRETCH) {
    return placement.zoom == 1 && width == placement.width && height == placement.height;
  }
  const double s = placement_scale(width, height, placement);
  return std::lround(width * s) == width && std::lround(height * s) == height;
}

}  // namespace

Framing frame_picture(int32_t width, int32_t height, const Placement& placement) {
  Framing f;
  if (width < 1 || height < 1) return f;
  const int32_t W = placement.width, H = placement.height;
  const bool whole = placement.mode == FitMode::CONTAIN || placement.mode == FitMode::NONE;
  if (whole || copied(width, height, placement)) {
    int32_t pw = width, ph = height;
    if (!copied(width, height, placement)) whole_size(width, height, placement, &pw, &ph);
    f.width = pw;
    f.height = ph;
    f.left = whole_offset(W, pw, placement.position_x);
    f.top = whole_offset(H, ph, placement.position_y);
    f.whole_pixels = true;
    return f;
  }
  double sx, sy;
  mode_scales(width, height, placement, &sx, &sy);
  f.width = width * sx * placement.zoom;
  f.height = height * sy * placement.zoom;
  f.left = (W - f.width) * placement.position_x;
  f.top = (H - f.height) * placement.position_y;
  return f;
}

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

  const Framing f = frame_picture(image.width, image.height, placement);
  if (f.whole_pixels && f.width == image.width && f.height == image.height) {
    const Span x = span_at(image.width, W, static_cast<int32_t>(f.left));
    const Span y = span_at(image.height, H, static_cast<int32_t>(f.top));
    compose_rect(image, x.from, y.from, screen, x.to, y.to, x.count, y.count, placement.background);
    *out = std::move(screen);
    return 0;
  }

  ResizeRegion region;  // the part of the picture on the screen, in fractions of its sides
  int32_t to_x = 0, to_y = 0;
  if (f.whole_pixels) {
    // Resampled at its whole-pixel size, of which the part on the screen.
    const int32_t left = static_cast<int32_t>(f.left), top = static_cast<int32_t>(f.top);
    const int32_t pw = static_cast<int32_t>(f.width), ph = static_cast<int32_t>(f.height);
    const Span x = span_at(pw, W, left), y = span_at(ph, H, top);
    region.out_width = x.count;
    region.out_height = y.count;
    region.s0 = static_cast<double>(x.from) / pw;
    region.s1 = static_cast<double>(x.from + x.count) / pw;
    region.t0 = static_cast<double>(y.from) / ph;
    region.t1 = static_cast<double>(y.from + y.count) / ph;
    to_x = x.to;
    to_y = y.to;
  } else {
    // Cover and stretch fill the screen: the part of the picture that
    // covers it, offset by the position.
    region.out_width = W;
    region.out_height = H;
    // (Stretch sees 1 / zoom of each side; cover W / scale / width, in this
    // order, which gives its plain mode's bytes.)
    double sx, sy;
    mode_scales(image.width, image.height, placement, &sx, &sy);
    const double z = placement.zoom;
    const bool stretch = placement.mode == FitMode::STRETCH;
    const double visible_x = stretch ? 1 / z : W / (sx * z) / image.width;
    const double visible_y = stretch ? 1 / z : H / (sy * z) / image.height;
    region.s0 = (1 - visible_x) * placement.position_x;
    region.s1 = region.s0 + visible_x;
    region.t0 = (1 - visible_y) * placement.position_y;
    region.t1 = region.t0 + visible_y;
  }
  RgbaImage resized;
  if (resize(image, region, &resized) != 0) return FIT_ERR_NOMEM;
  compose_rect(resized, 0, 0, screen, to_x, to_y, resized.width, resized.height,
               placement.background);
  *out = std::move(screen);
  return 0;
}
