// SPDX-License-Identifier: MIT
// The device's startup-image format.
//
// A sequence of 16-bit words, each stored low byte first:
//
//   word  0     width (low 16 bits)     20 03 for 800
//   word  1     height (low 16 bits)    58 02 for 600
//   words 2-12  fixed: 0x0110 0 0 0x1A00 0 0x00E0 0 0 0 0 0x0100
//   then the encoded word stream, nothing after its last word
//
// Encoded words, row by row from the top, each row from the left, a row coded
// by itself (no run crosses a row end, no separator, no end marker):
//   literal  pixel                          one pixel
//   run      (count << 8) | 0xCD, pixel     count pixels, 2 <= count <= 204
// A pixel word is RGB565: red >> 3 in bits 15-11, green >> 2 in bits 10-5,
// blue >> 3 in bits 4-0 (truncated). A word whose low byte is 0xCD is always
// a marker, so a pixel word with that low byte gets bit 5 set (low byte
// 0xED): the lowest green bit, the smallest change that keeps the stream
// readable.
//
// The screen is SCREEN_WIDTH x SCREEN_HEIGHT (800 x 600) pixels; the device
// takes no other size. Header and words together may take at most
// MAX_IMAGE_BYTES (65,536): MAX_ENCODED_WORDS (32,755) encoded words.
//
// src/screen owns this format: encoding a picture into it (here) and
// decoding it back (startup_decode.h). It works on memory only and may use
// base and bitmap.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "base/memory.h"

constexpr uint16_t RUN_MARKER = 0xCD;        // low byte of a run marker word
constexpr int32_t MAX_RUN = 204;             // 0xCC: the device reads no longer run
constexpr int32_t STARTUP_HEADER_WORDS = 13;
constexpr int32_t STARTUP_HEADER_BYTES = 26; // 13 words
constexpr int32_t MAX_IMAGE_BYTES = 65536;   // the image's room in the firmware
constexpr uint16_t CD_RULE_BIT = 0x20;       // set in a pixel word whose low byte is 0xCD
constexpr int32_t SCREEN_WIDTH = 800;
constexpr int32_t SCREEN_HEIGHT = 600;
constexpr int32_t MAX_ENCODED_WORDS = (MAX_IMAGE_BYTES - STARTUP_HEADER_BYTES) / 2;

// The status codes of src/screen, one numbering for the module: the
// decoder's faults (startup_decode.h), and no memory for any of its calls.
constexpr int STARTUP_OK = 0;
constexpr int STARTUP_ERR_HEADER = 1;     // fewer than 13 words: the header is cut short
constexpr int STARTUP_ERR_EMPTY = 2;      // the header's width or height is 0
constexpr int STARTUP_ERR_ENDS_EARLY = 3; // the words end before the last pixel
constexpr int STARTUP_ERR_RUNS_LONG = 4;  // words follow the last pixel
constexpr int STARTUP_ERR_RUN_COUNT = 5;  // a run of 0, 1 or more than MAX_RUN pixels
constexpr int STARTUP_ERR_RUN_ROW = 6;    // a run that crosses its row's end
constexpr int STARTUP_ERR_MARKER = 7;     // a marker where a run's pixel word belongs
constexpr int STARTUP_ERR_NOMEM = 8;      // no memory for the image or the pixel words

// Header words 2 to 12, the same for every image.
extern const uint16_t STARTUP_FIXED_HEADER[STARTUP_HEADER_WORDS - 2];

// The assembled image: 13 header words, then the encoded words.
struct StartupImage {
  int32_t count = 0;  // 13 + n
  Block<uint16_t> words;
};

struct EncodeResult {
  int32_t count = 0;            // encoded words written
  bool colors_changed = false;  // some pixel word had low byte 0xCD
};

// RGB565 of one pixel, given as its three bytes blue, green, red.
inline uint16_t to_rgb565(const uint8_t* pixel) {
  return static_cast<uint16_t>(((pixel[2] & 0xF8u) << 8) | ((pixel[1] & 0xFCu) << 3) |
                               (pixel[0] >> 3));
}

// A pixel word as it is stored: one whose low byte is RUN_MARKER gets
// CD_RULE_BIT, so it cannot be read as a marker.
inline uint16_t stored_word(uint16_t word) {
  return (word & 0xFFu) == RUN_MARKER ? static_cast<uint16_t>(word | CD_RULE_BIT) : word;
}

// What the device shows for a pixel word: each field widened back to 8 bits
// by repeating its top bits. Stores blue, green, red at dst[0..2].
inline void from_rgb565(uint16_t word, uint8_t* dst) {
  const unsigned r = word >> 11, g = (word >> 5) & 0x3Fu, b = word & 0x1Fu;
  dst[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
  dst[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
  dst[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
}

// Run-length codes the whole image into `words`, which has room for at least
// width * height words (the image never needs more). Cannot fail.
EncodeResult encode_startup_image(const DecodedImage& image, uint16_t* words);

// The count of words that encode_startup_image codes `height` rows of
// `width` pixels to (three bytes each, blue, green, red, rows back to back),
// without keeping them: exact while it is at most `most`; once it passes
// `most`, the rows after are not looked at and the count so far is
// returned. -1 when the memory for a row's words cannot be had.
int32_t count_startup_words(const uint8_t* pixels, int32_t width, int32_t height, int32_t most);

// True when an image of n encoded words fits MAX_IMAGE_BYTES: 0 <= n <=
// MAX_ENCODED_WORDS.
bool startup_image_fits(int32_t n);

// Assembles header and words into *image. STARTUP_OK, or STARTUP_ERR_NOMEM
// when the memory cannot be had (*image is then untouched).
int build_startup_image(int32_t width, int32_t height, const uint16_t* words, int32_t n,
                        StartupImage* image);
