// SPDX-License-Identifier: MIT
// The encoder's run search over pixels whose bytes repeat: long stretches of
// identical pixels are passed over several bytes at a time, so a pixel that
// breaks a stretch must be found wherever it stands in those blocks, and a
// pixel whose bytes differ but whose word is the same must not end the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "screen/startup_image.h"

namespace {

enum class Break {
  OTHER_WORD,  // a pixel of another colour
  SAME_WORD,   // the same word from other bytes (bits the conversion drops)
};

// Blue, green, red of the ground: word 0x4A69, low bits 0 so that SAME_WORD
// can set them.
constexpr uint8_t GROUND[3] = {0x48, 0x4C, 0x48};

// The expected stream, by the format's rule: rows coded one by one, each
// code as long as the words stay equal, at most MAX_RUN.
std::vector<uint16_t> reference_stream(const std::vector<uint16_t>& words, int32_t width) {
  std::vector<uint16_t> out;
  for (size_t row = 0; row < words.size(); row += static_cast<size_t>(width)) {
    for (int32_t c = 0; c < width;) {
      const uint16_t w = words[row + static_cast<size_t>(c)];
      int32_t k = 1;
      while (k < MAX_RUN && c + k < width && words[row + static_cast<size_t>(c + k)] == w) ++k;
      const uint16_t stored = (w & 0xFF) == RUN_MARKER ? static_cast<uint16_t>(w | CD_RULE_BIT) : w;
      if (k > 1) out.push_back(static_cast<uint16_t>(k << 8 | RUN_MARKER));
      out.push_back(stored);
      c += k;
    }
  }
  return out;
}

// One row of `width` ground pixels, broken at each column in `at`.
void check_row(int32_t width, const std::vector<int32_t>& at, Break kind) {
  DecodedImage image;
  image.width = width;
  image.height = 1;
  image.pixels = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(width));  // no slack behind
  for (int32_t c = 0; c < width; ++c) std::memcpy(&image.pixels[3 * c], GROUND, 3);
  for (int32_t c : at) {
    uint8_t* p = &image.pixels[3 * c];
    if (kind == Break::OTHER_WORD) {
      p[1] = 0xFC;  // green changes, and with it the word
    } else {
      p[0] |= 0x07;
      p[1] |= 0x03;
      p[2] |= 0x07;
    }
  }
  std::vector<uint16_t> words(static_cast<size_t>(width));
  for (int32_t c = 0; c < width; ++c) words[c] = to_rgb565(&image.pixels[3 * c]);

  std::vector<uint16_t> got(static_cast<size_t>(width) + 1, 0xBEEF);
  const EncodeResult result = encode_startup_image(image, got.data());
  ASSERT_GE(result.count, 0);
  got.resize(static_cast<size_t>(result.count));
  EXPECT_EQ(got, reference_stream(words, width));
  EXPECT_FALSE(result.colors_changed);
}

TEST(EncoderRuns, BreakAtEveryPlaceOfAStretch) {
  const int32_t widths[] = {2, 3, 9, 17, 33, 205, 410, 800};
  for (Break kind : {Break::OTHER_WORD, Break::SAME_WORD}) {
    for (int32_t width : widths) {
      // Every column of the first 48 (several blocks of bytes), the columns
      // around the run limit, and the last column.
      std::vector<int32_t> columns;
      for (int32_t c = 0; c < width && c < 48; ++c) columns.push_back(c);
      for (int32_t c = MAX_RUN - 3; c <= MAX_RUN + 3; ++c) {
        if (c >= 48 && c < width) columns.push_back(c);
      }
      if (width - 1 >= 48) columns.push_back(width - 1);
      for (int32_t c : columns) {
        SCOPED_TRACE(std::string(kind == Break::OTHER_WORD ? "other word" : "same word") +
                     ", width " + std::to_string(width) + ", break at " + std::to_string(c));
        check_row(width, {c}, kind);
        if (c + 1 < width) check_row(width, {c, c + 1}, kind);  // two breaks side by side
      }
    }
  }
}

TEST(EncoderRuns, SameWordFromOtherBytesNeverEndsARun) {
  // Every third pixel has other bytes: the run still goes to the limit.
  std::vector<int32_t> at;
  for (int32_t c = 1; c < 800; c += 3) at.push_back(c);
  check_row(800, at, Break::SAME_WORD);
}

}  // namespace
