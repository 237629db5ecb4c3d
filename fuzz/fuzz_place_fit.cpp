// corvane-fit's own work after a picture is decoded: turning it upright,
// placing it on the screen and fitting it into the startup image. The
// decoders themselves (libvips and what it links) are not fuzzed here.
//
// Input: mode (low 2 bits; bit 2: fit the screen too, which is slow),
// EXIF orientation (mod 9), background red, green,
// blue, width and height (16 bits each, little-endian, taken mod 1024, plus
// 1), then RGBA pixels, repeated when they run out (all zero when none).
//
// Beyond what the sanitizers catch: every step succeeds; the screen is 800 x
// 600; with --fit none an opaque pixel is copied exactly and a screen the
// picture does not reach is the background; the fitted result holds only
// widened RGB565 colours without the 0xCD low byte, and it fits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fit/fit.h"
#include "fit/place.h"
#include "screen/startup_image.h"

namespace {

constexpr size_t HEADER = 9;
constexpr int32_t MAX_SIDE = 1024;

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
  if (screen.width != 800 || screen.height != 600) fault("the screen is not 800 x 600");
  if (placement.mode == FitMode::NONE) {
    // The picture's centre pixel lands on the screen's centre (less the
    // half pixel an even side leaves), the screen's corner is the
    // background when the picture is smaller.
    const int32_t w = picture.width, h = picture.height;
    const int32_t sx = w <= 800 ? w / 2 : (w - 800) / 2 + 400;
    const int32_t dx = w <= 800 ? (800 - w) / 2 + w / 2 : 400;
    const int32_t sy = h <= 600 ? h / 2 : (h - 600) / 2 + 300;
    const int32_t dy = h <= 600 ? (600 - h) / 2 + h / 2 : 300;
    const uint8_t* in = picture.pixels.get() + 4 * (static_cast<size_t>(sy) * w + sx);
    const uint8_t* out = screen.pixels.get() + 3 * (static_cast<size_t>(dy) * 800 + dx);
    if (in[3] == 255 && (out[2] != in[0] || out[1] != in[1] || out[0] != in[2])) {
      fault("--fit none changed an opaque pixel");
    }
    const uint8_t* corner = screen.pixels.get();
    if (w < 800 && h < 600 &&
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
  for (size_t i = 0; i < 800u * 600u; ++i) {
    const uint8_t* p = fitted.pixels.get() + 3 * i;
    const uint16_t word = to_rgb565(p);
    if ((word & 0xFF) == RUN_MARKER || p[0] != widen(word & 0x1F, 5) ||
        p[1] != widen((word >> 5) & 0x3F, 6) || p[2] != widen(word >> 11, 5)) {
      fault("a fitted colour would be changed by the converter");
    }
  }
  return 0;
}
