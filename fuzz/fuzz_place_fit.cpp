// SPDX-License-Identifier: MIT
// corvane-fit's own work after a picture is decoded: turning it upright,
// placing it on the screen and fitting it into the startup image. The
// decoders themselves (libvips and what it links) are not fuzzed here.
//
// Input: mode (low 2 bits; bit 2: fit the result too, which is slow), EXIF
// orientation (mod 9), background red, green, blue, the picture's width and
// height (16 bits each, little-endian, taken mod 512, plus 1), the screen's
// width and height (one byte each, times 4, plus 1: a smaller screen than
// the device's runs the same code faster), then RGBA pixels, repeated when
// they run out (all zero when none).
//
// Beyond what the sanitizers catch: every step succeeds; the result has the
// screen's size; with --fit none an opaque pixel is copied exactly and a
// screen the picture does not reach is the background; the fitted result
// holds only widened RGB565 colours without the 0xCD low byte, and it fits
// the startup image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fit/fit.h"
#include "fit/place.h"
#include "screen/startup_image.h"

namespace {

constexpr size_t HEADER = 11;
constexpr int32_t MAX_SIDE = 512;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_place_fit: %s\n", what);
  __builtin_trap();
}

uint8_t widen(unsigned field, int bits) {
  return static_cast<uint8_t>((field << (8 - bits)) | (field >> (2 * bits - 8)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  Placement placement;
  placement.mode = static_cast<FitMode>(data[0] & 3);
  const int orientation = data[1] % 9;
  placement.background[0] = data[2];
  placement.background[1] = data[3];
  placement.background[2] = data[4];
  RgbaImage picture;
  picture.width = 1 + (data[5] | data[6] << 8) % MAX_SIDE;
  picture.height = 1 + (data[7] | data[8] << 8) % MAX_SIDE;
  placement.width = 1 + 4 * data[9];
  placement.height = 1 + 4 * data[10];
  const int32_t W = placement.width, H = placement.height;
  const size_t bytes = 4 * static_cast<size_t>(picture.width) * picture.height;
  picture.pixels = allocate_zeroed<uint8_t>(bytes);
  if (!picture.pixels) fault("no memory for the picture");
  if (size > HEADER) {
    for (size_t i = 0; i < bytes; ++i) picture.pixels[i] = data[HEADER + i % (size - HEADER)];
  }

  const int32_t stored_width = picture.width, stored_height = picture.height;
  if (orient_picture(&picture, orientation) != 0) fault("orient_picture failed");
  const bool turned = orientation >= 5;
  if (picture.width != (turned ? stored_height : stored_width) ||
      picture.height != (turned ? stored_width : stored_height)) {
    fault("orientation gave the wrong size");
  }

  DecodedImage screen;
  if (place_picture(picture, placement, &screen) != 0) fault("place_picture failed");
  if (screen.width != W || screen.height != H) fault("the result is not the screen's size");
  if (placement.mode == FitMode::NONE) {
    // The picture's centre pixel lands on the screen's centre (less the
    // half pixel an even side leaves), the screen's corner is the
    // background when the picture is smaller.
    const int32_t w = picture.width, h = picture.height;
    const int32_t sx = w <= W ? w / 2 : (w - W) / 2 + W / 2;
    const int32_t dx = w <= W ? (W - w) / 2 + w / 2 : W / 2;
    const int32_t sy = h <= H ? h / 2 : (h - H) / 2 + H / 2;
    const int32_t dy = h <= H ? (H - h) / 2 + h / 2 : H / 2;
    const uint8_t* in = picture.pixels.get() + 4 * (static_cast<size_t>(sy) * w + sx);
    const uint8_t* out = screen.pixels.get() + 3 * (static_cast<size_t>(dy) * W + dx);
    if (in[3] == 255 && (out[2] != in[0] || out[1] != in[1] || out[0] != in[2])) {
      fault("--fit none changed an opaque pixel");
    }
    const uint8_t* corner = screen.pixels.get();
    if (w < W && h < H &&
        (corner[2] != placement.background[0] || corner[1] != placement.background[1] ||
         corner[0] != placement.background[2])) {
      fault("a bar is not the background");
    }
  }

  if ((data[0] & 4) == 0) return 0;
  DecodedImage fitted;
  FitResult result;
  if (fit_startup_image(screen, FitOptions{}, &fitted, &result) != 0) fault("fitting failed");
  if (!startup_image_fits(result.words)) fault("the fitted picture does not fit");
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
    const uint8_t* p = fitted.pixels.get() + 3 * i;
    const uint16_t word = to_rgb565(p);
    if ((word & 0xFF) == RUN_MARKER || p[0] != widen(word & 0x1F, 5) ||
        p[1] != widen((word >> 5) & 0x3F, 6) || p[2] != widen(word >> 11, 5)) {
      fault("a fitted colour would be changed by the converter");
    }
  }
  return 0;
}
