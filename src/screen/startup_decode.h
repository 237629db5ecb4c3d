// SPDX-License-Identifier: MIT
// Decoding the device's startup-image format (startup_image.h) back into
// pixel words, and into the picture the device shows.
//
// A well-formed stream describes exactly width x height pixels and ends with
// the last of them. Its codes are checked as the encoder writes them: a run
// counts 2 to MAX_RUN pixels and stays inside its row, and the pixel word
// after a marker is not itself a marker. A header word 2-12 that differs
// from the fixed values is no error (the device's own firmware is read too);
// it is reported in `odd_header_words`.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap/bitmap.h"
#include "base/memory.h"
#include "screen/startup_image.h"

// The decoded picture: width x height pixel words, top row first.
struct StartupPixels {
  int32_t width = 0;
  int32_t height = 0;
  Block<uint16_t> words;
};

// What the stream was made of.
struct StartupStats {
  int32_t runs = 0;
  int32_t literals = 0;
  uint16_t odd_header_words = 0;  // bit k set: header word k (2-12) is not the fixed value
};

// Where a decoding failed. `word` counts from the image's first word (the
// width is word 0); for STARTUP_ERR_ENDS_EARLY it is the number of words,
// the position of the first word missing. `row` and `column` give the pixel
// that the failing code stood for (or, at the end, the first pixel missing);
// `value` is the marker's count (RUN_COUNT, RUN_ROW), the pixel word
// (MARKER), or the number of words left over (RUNS_LONG).
struct StartupFault {
  int status = STARTUP_OK;
  int32_t word = 0;
  int32_t row = 0, column = 0;
  int32_t value = 0;
};

// Decodes `count` words, header included. Returns STARTUP_OK with *pixels
// and *stats filled, or a status with *fault filled and *pixels and *stats
// untouched. The whole stream is checked before any memory is taken, so a
// header that claims a huge picture costs nothing.
int decode_startup_image(const uint16_t* words, int32_t count, StartupPixels* pixels,
                         StartupStats* stats, StartupFault* fault);

// The text of a decoding fault, for a message; width and height are the
// header's (0 when it has none).
std::string startup_fault_text(const StartupFault& fault, int32_t width, int32_t height);

// The picture the device shows for the pixel words: each word widened to
// blue, green, red (from_rgb565). STARTUP_OK, or STARTUP_ERR_NOMEM when the
// memory cannot be had (*image is then untouched).
int widen_startup_pixels(const StartupPixels& pixels, DecodedImage* image);
