// SPDX-License-Identifier: MIT
// src/fit: changing a picture as little as it can so that it fits the
// startup image (this header), the optimal coder (optimal.h), the quantizer
// behind the palette way (palette.h), and placing a picture of any size on
// the screen (place.h). It works on memory only and may use base, bitmap and
// screen.
//
// Fitting a picture into the startup image's 65,536 bytes.
//
// The device keeps at most MAX_ENCODED_WORDS (32,755) encoded words for a
// picture (screen/startup_image.h), so only pictures with long runs of equal RGB565 words
// fit. fit_startup_image has two ways:
//
// Without a colour cap (the default), the optimal coder (fit/optimal.h): the
// coded stream that the device decodes closest to the picture within the
// budget, all colours allowed, with the rows' errors fed downwards so that
// gradients stay smooth for the eye. A picture whose nearest RGB565 colours
// fit keeps every pixel at its nearest colour.
//
// With a cap of N colours, the palette way: the picture changed as little
// as a flat look of at most N colours allows, in three stages, stopping at
// the first that fits:
//
//   1. RGB565 rendering: every pixel truncated to RGB565 and widened back to
//      8 bits a channel (from_rgb565), the 0xCD rule applied. This is what
//      the device shows for the picture anyway.
//   2. Palette of N colours: median cut in CIE Lab over the rendering's
//      colours, weighted by their pixel counts; each pixel takes its nearest
//      palette colour in Lab, without dithering (dithering breaks runs). N is
//      found by a search, doubling and then halving: N fits and N + 1 does
//      not (or N is the cap). The encoded size grows with N almost but not
//      strictly everywhere, so a larger N past the first failure may fit.
//   3. Short-run merge: with 2 colours, within each row a run shorter than L
//      pixels takes the colour of its left neighbour (the first run of a row
//      that of its right), with the smallest L that fits.
//
// "Fits" is decided by encode_startup_image on the candidate picture itself,
// so it means exactly what the converter accepts. Palette colours are RGB565
// words with the 0xCD rule applied, and the result holds only widened RGB565
// colours: converting it changes no pixel and gives no 0xCD warning.
//
// The search is deterministic: the same picture and cap give the same result,
// byte for byte. Each trial is one mapping pass and one encoding pass.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "fit/status.h"


constexpr int32_t FIT_MAX_COLORS = 65536;  // every RGB565 word

// The largest picture corvane-fit takes, checked from a file's header before
// its pixels are decoded, so that a small file claiming a huge picture (a
// pixel flood) is refused instead of filling the memory: 100 million pixels
// (a 12,000 x 8,000 photograph, 400 MB as RGBA) and 65,535 on a side.
constexpr int64_t MAX_INPUT_PIXELS = 100000000;
constexpr int32_t MAX_INPUT_SIDE = 65535;

struct FitOptions {
  int32_t max_colors = 0;  // cap on the colours of the result, the palette way; 0: the optimal coder
  int32_t threads = 0;     // the optimal coder's threads; 0: the machine's cores, 1: none started
};

struct FitResult {
  bool optimal = false;       // the optimal coder made it (else the palette way)
  double lambda = 0;          // the optimal coder's price per word; 0 when nearest colours fit
  int32_t source_colors = 0;  // distinct colours of the RGB565 rendering
  int32_t colors = 0;         // distinct colours of the result
  int32_t palette_size = 0;   // N of stage 2 or 3; 0 when the rendering was kept
  int32_t merge_length = 0;   // L of stage 3: runs shorter than L merged; 0 when none
  int32_t words = 0;          // encoded words of the result
  double psnr = 0;            // of the result against the input, in dB; +inf when equal
  double ssim = 0;            // of the result against the input (picture_ssim)
};

// Fits `image` (width and height >= 1). Returns 0 with the picture in *out
// (same size, owned by the caller) and its figures in *result, or a FIT_ERR
// status with *out and *result untouched. The result fits whenever one run
// a row does: always at 800 x 600; result->words tells. The result holds
// only widened RGB565 colours, none with low byte 0xCD.
int fit_startup_image(const DecodedImage& image, const FitOptions& options, DecodedImage* out,
                      FitResult* result);

// One candidate of stages 2 and 3: the picture reduced to the median-cut
// palette of `colors` colours (1..FIT_MAX_COLORS; fewer when the picture has
// fewer), then, when merge_length > 1, its runs shorter than merge_length
// merged. fit_startup_image's result is reduce_picture(image,
// palette_size, merge_length) whenever palette_size > 0. 0, or a FIT_ERR
// status with *out untouched.
int reduce_picture(const DecodedImage& image, int32_t colors, int32_t merge_length,
                   DecodedImage* out);

// Peak signal-to-noise ratio of b against a (same size), over all three
// channels, in dB; +inf when the pictures are equal.
double picture_psnr(const DecodedImage& a, const DecodedImage& b);

// Structural similarity of b against a (same size), on luma (0.299 R +
// 0.587 G + 0.114 B), with a Gaussian window of 11 pixels (sigma 1.5), the
// picture's edges repeated; the mean over all pixels, 1 when equal.
double picture_ssim(const DecodedImage& a, const DecodedImage& b);
