// SPDX-License-Identifier: MIT
#include "screen/startup_decode.h"

#include "base/text.h"
#include "screen/startup_image.h"

namespace {

// Decodes a startup image in two passes over the same words. decode_startup_image reads the size
// from the header, notes unusual fixed words, then has walk_stream check each code with no output;
// only a stream that passes gets memory and a second walk that stores its pixels. Errors go
// through fail, which fills the fault record and hands back the status, and startup_fault_text
// later turns that record into a sentence. widen_startup_pixels is a separate step that takes the
// decoded words to three bytes a pixel.
bool is_marker(uint16_t word) { return (word & 0xFFu) == RUN_MARKER; }

int fail(StartupFault* fault, int status, int32_t word, int32_t row, int32_t column,
         int32_t value) {
  *fault = {status, word, row, column, value};
  return status;
}

// Walks the stream from word 13 and checks every code. With `out` non-null
// it also stores each pixel's word there (width * height of them). Counts
// runs and literals into *stats.
int walk_stream(const uint16_t* words, int32_t count, int32_t width, int32_t height,
                uint16_t* out, StartupStats* stats, StartupFault* fault) {
  int32_t p = STARTUP_HEADER_WORDS;
  for (int32_t row = 0; row < height; ++row) {
    int32_t column = 0;
    while (column < width) {
      // The fault names position count, the first word that is not there, since p has reached it.
      if (p >= count) return fail(fault, STARTUP_ERR_ENDS_EARLY, count, row, column, 0);
      const int32_t at = p;
      uint16_t word = words[p++];
      int32_t length = 1;
      if (is_marker(word)) {
        // The high byte is the run's length: 0x05CD stands for 5 pixels, while 0xFFCD gives 255
        // and is refused below.
        length = word >> 8;
        if (length < 2 || length > MAX_RUN)
          return fail(fault, STARTUP_ERR_RUN_COUNT, at, row, column, length);
        // column is below width here, so the room left is at least 1. Refusing longer runs is what
        // keeps the storing pass inside the row, and lets column land exactly on width.
        if (length > width - column)
          return fail(fault, STARTUP_ERR_RUN_ROW, at, row, column, length);
        if (p >= count) return fail(fault, STARTUP_ERR_ENDS_EARLY, count, row, column, 0);
        word = words[p++];
        // p has already moved past the pixel word, so its position is p - 1.
        if (is_marker(word)) return fail(fault, STARTUP_ERR_MARKER, p - 1, row, column, word);
        ++stats->runs;
      } else {
        ++stats->literals;
      }
      if (out != nullptr) {
        uint16_t* dst = out + static_cast<size_t>(row) * static_cast<size_t>(width) +
                        static_cast<size_t>(column);
        for (int32_t k = 0; k < length; ++k) dst[k] = word;
      }
      column += length;
    }
  }
  // Every pixel is filled by now, so the fault's row is height, one past the last row, and its
  // value is the number of words left over.
  if (p < count) return fail(fault, STARTUP_ERR_RUNS_LONG, p, height, 0, count - p);
  return STARTUP_OK;
}

}  // namespace

int decode_startup_image(const uint16_t* words, int32_t count, StartupPixels* pixels,
                         StartupStats* stats, StartupFault* fault) {
  if (count < STARTUP_HEADER_WORDS)
    return fail(fault, STARTUP_ERR_HEADER, count < 0 ? 0 : count, 0, 0, 0);
  const int32_t width = words[0];
  const int32_t height = words[1];
  if (width == 0) return fail(fault, STARTUP_ERR_EMPTY, 0, 0, 0, 0);
  if (height == 0) return fail(fault, STARTUP_ERR_EMPTY, 1, 0, 0, 0);

  StartupStats found;
  for (int32_t k = 2; k < STARTUP_HEADER_WORDS; ++k) {
    // Bit numbers follow word numbers, not table indexes: a differing word 3 is compared with
    // entry 1 and sets bit 3 (0x0008).
    if (words[k] != STARTUP_FIXED_HEADER[k - 2])
      found.odd_header_words = static_cast<uint16_t>(found.odd_header_words | (1u << k));
  }
  // First pass: check only. A stream that passes holds at most count words,
  // so the picture it describes is small enough to store.
  StartupStats counted = found;
  // The counts of this pass go into a copy that is then dropped, so a failure leaves the caller's
  // stats alone.
  int status = walk_stream(words, count, width, height, nullptr, &counted, fault);
  if (status != STARTUP_OK) return status;

  // Two words cover at most 204 pixels, so a checked stream bounds this allocation at 102 pixels
  // for each encoded word.
  Block<uint16_t> all =
      allocate_zeroed<uint16_t>(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (!all) return fail(fault, STARTUP_ERR_NOMEM, 0, 0, 0, 0);
  // Starts again from the header's findings; going on from counted would count each run and
  // literal twice.
  StartupStats stored = found;
  // The status needs no check: the same words and size have just passed the same walk.
  walk_stream(words, count, width, height, all.get(), &stored, fault);
  pixels->width = width;
  pixels->height = height;
  pixels->words = std::move(all);
  *stats = stored;
  return STARTUP_OK;
}

std::string startup_fault_text(const StartupFault& f, int32_t width, int32_t height) {
  const std::string at = "word " + decimal(f.word) + ": ";
  switch (f.status) {
    case STARTUP_ERR_HEADER:
      // For this status f.word is how many words there are, not a position, so the "word N" prefix
      // is left out.
      return "the image data ends after " + decimal(f.word) + " words, inside the " +
             decimal(STARTUP_HEADER_WORDS) + "-word header";
    case STARTUP_ERR_EMPTY:
      return at + (f.word == 0 ? "the image's width is 0" : "the image's height is 0");
    case STARTUP_ERR_ENDS_EARLY:
      return at + "the image data ends early, at row " + decimal(f.row) + " column " +
             decimal(f.column) + " of " + decimal(width) + " x " + decimal(height);
    case STARTUP_ERR_RUNS_LONG:
      return at + "the image data runs long: " + decimal(f.value) +
             (f.value == 1 ? " word" : " words") + " after the last pixel";
    case STARTUP_ERR_RUN_COUNT:
      // Puts the marker word back together from its count: a count of 1 gives 0x01CD.
      return at + "run marker " + hex_digits(static_cast<uint32_t>(f.value << 8 | RUN_MARKER), 4) +
             " has count " + decimal(f.value) + " (a run takes 2 to " + decimal(MAX_RUN) +
             " pixels)";
    case STARTUP_ERR_RUN_ROW:
      return at + "run of " + decimal(f.value) + " pixels from column " + decimal(f.column) +
             " crosses the end of row " + decimal(f.row) + " (" + decimal(width) + " wide)";
    case STARTUP_ERR_MARKER:
      return at + "a run's pixel word " + hex_digits(static_cast<uint32_t>(f.value), 4) +
             " has the marker's low byte CD";
    // STARTUP_ERR_NOMEM ends up here, as does any status without a case of its own.
    default:
      return "out of memory";
  }
}

int widen_startup_pixels(const StartupPixels& pixels, DecodedImage* image) {
  const size_t n = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
  Block<uint8_t> bgr = allocate_zeroed<uint8_t>(3 * n);
  if (!bgr) return STARTUP_ERR_NOMEM;
  // Full fields widen to full bytes: 0xF800, pure red, becomes 0, 0, 255 in blue, green, red
  // order.
  for (size_t i = 0; i < n; ++i) from_rgb565(pixels.words[i], bgr.get() + 3 * i);
  image->width = pixels.width;
  image->height = pixels.height;
  image->pixels = std::move(bgr);
  return STARTUP_OK;
}
