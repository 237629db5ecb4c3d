// SPDX-License-Identifier: MIT
// Placing a decoded picture of any size on the 800 x 600 screen.
//
// Input is an RgbaImage: four bytes a pixel, red, green, blue, alpha (not
// premultiplied), sRGB, the top row first. The result is a DecodedImage of
// exactly the screen's size with every pixel opaque: transparent parts are
// put over the background colour.
//
//   cover    scaled by max(W/w, H/h): fills the screen, the overflow cropped
//            evenly on both sides (the default)
//   contain  scaled by min(W/w, H/h): the whole picture, centred, with bars
//            of the background colour where it does not reach
//   stretch  scaled by W/w across and H/h down: exactly the screen
//   none     not scaled: centred, cropped where it is larger, bars where it
//            is smaller; pixels are copied exactly
//
// The framing then moves and zooms it: the placed size is the mode's scale
// times `zoom` (1 to 8), and the picture's offset on each axis is (the
// screen's side - the placed side) x its position (0 to 1, as CSS
// object-position fractions: 0 puts the picture's left edge at the screen's
// left, 1 its right edge at the screen's right, whether it overflows or not).
// Zoom 1 at 0.5, 0.5 is the plain mode. Cover and stretch are resampled from
// a fractional part of the picture, so their offset is not rounded; contain
// and none are placed at a size rounded to whole pixels, at an offset rounded
// to the nearest whole pixel, a half towards zero (so that an odd difference
// at 0.5 leaves its extra pixel at the right and the bottom). A picture whose
// placed size rounds to its own size is copied at that whole-pixel offset.
//
// Resampling (stb_image_resize) is done in linear light with the alpha
// channel premultiplied, so a thin bright line keeps its brightness and a
// transparent pixel's colour does not bleed into its neighbours. A
// downscaled axis uses the Mitchell filter, an upscaled one Catmull-Rom. A
// picture that scaling would leave at its size is copied, never resampled.
// Odd differences leave the extra pixel of bars or crop at the right and the
// bottom. Everything here is plain memory work, the same on every platform.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "base/memory.h"
#include "fit/status.h"
#include "screen/startup_image.h"


struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  Block<uint8_t> pixels;  // 4 * width * height bytes
};

enum class FitMode { COVER, CONTAIN, STRETCH, NONE };

constexpr double MIN_ZOOM = 1;
constexpr double MAX_ZOOM = 8;

struct Placement {
  FitMode mode = FitMode::COVER;
  uint8_t background[3] = {0, 0, 0};  // red, green, blue
  int32_t width = SCREEN_WIDTH;       // the screen
  int32_t height = SCREEN_HEIGHT;
  double zoom = 1;                    // MIN_ZOOM to MAX_ZOOM
  double position_x = 0.5;            // 0 to 1 each
  double position_y = 0.5;
};

// Where the framing puts a picture of width x height: its top left corner
// (left, top; negative where it overflows) and its placed size, in screen
// pixels. whole_pixels: contain or none, whose size and offset are whole
// numbers. place_picture places it so.
struct Framing {
  double left = 0, top = 0;
  double width = 0, height = 0;
  bool whole_pixels = false;
};
Framing frame_picture(int32_t width, int32_t height, const Placement& placement);

// The mode's own scale on each axis for a picture of width x height,
// before the zoom: 1 for none.
void mode_scales(int32_t width, int32_t height, const Placement& placement, double* sx,
                 double* sy);

// The scale at which the placement uses a picture of width x height,
// zoom included: the larger of the two when the sides are scaled
// differently (stretch); the zoom for none.
double placement_scale(int32_t width, int32_t height, const Placement& placement);

// --zoom: a decimal number of 1 to 8 ("2", "1.25"; no sign or exponent).
// --position: "X,Y", two decimal numbers of 0 to 1 ("0.5,0", ".25,1"). 0,
// or -1 with the values untouched.
int parse_zoom(const char* text, double* zoom);
int parse_position(const char* text, double* x, double* y);

// "cover", "contain", "stretch" or "none" (exactly). 0, or -1 with *mode
// untouched.
int parse_fit_mode(const char* text, FitMode* mode);
const char* fit_mode_name(FitMode mode);

// "#RRGGBB", "#RGB" (hex digits of either case) or a CSS colour name
// ("navy", "rebeccapurple"; any case). 0 with red, green, blue in rgb, or -1
// with rgb untouched.
int parse_colour(const char* text, uint8_t rgb[3]);

// The largest factor by which a picture of width x height may be shrunk
// before placing without losing anything placing keeps: the placed picture
// is never made from fewer pixels than it covers (the zoom included). 1 for
// NONE or when the picture is enlarged. A decoder that can shrink while decoding (JPEG by 2,
// 4 or 8) uses the largest factor it has that does not exceed this.
double largest_shrink(int32_t width, int32_t height, const Placement& placement);
// That factor for a decoder that shrinks by 2, 4 or 8 (a JPEG's, and a
// WebP shrunk alike): the largest of them within `largest`, else 1.
int32_t decoder_shrink(double largest);
// The whole factor by which a decoded picture is then shrunk as it streams
// (corvane-fit's decoder process, and the page on what the browser decoded),
// after the decoder's own shrink by `decoded` (1, or decoder_shrink's): the
// rest of `largest`, rounded down, at least 1.
int32_t whole_shrink(double largest, int32_t decoded);

// The EXIF orientation (1 to 8) applied to *image in place of the stored
// one, so that the result stands upright: 2 mirrored, 3 turned 180°, 4
// flipped, 5 transposed, 6 turned 90° clockwise, 7 transversed, 8 turned 90°
// anticlockwise. 1 and values outside 1..8 leave it as it is. 0, or
// FIT_ERR_NOMEM with *image untouched.
int orient_picture(RgbaImage* image, int orientation);

// A few words for the report: "as stored", "turned 90 degrees clockwise" ...
const char* orientation_name(int orientation);

// Places `image` (width and height >= 1) as the placement says. 0 with the
// screen in *out (placement.width x placement.height, owned by the caller),
// or a FIT_ERR status with *out untouched.
int place_picture(const RgbaImage& image, const Placement& placement, DecodedImage* out);
