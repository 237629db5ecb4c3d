// SPDX-License-Identifier: MIT
// Runs that end within a few bytes of their row's end or of the run limit.
//
// Found by fuzz_driver: the encoder's search for pixels that repeat their
// left neighbour byte for byte indexed its last few bytes as q[i - 3] with
// an unsigned i below 3, an address computation that wraps around (undefined
// behaviour, reported by UndefinedBehaviorSanitizer, on any row that ends in
// a run of three equal pixels). In a sanitizer build this test stops at that
// fault; in every build it checks that such rows round-trip and that each
// run is as long as it can be.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/startup_image.h"
#include "support/startup_oracle.h"

namespace {

// A pixel of a row: blue 0x10 + `low`, so that low values 0 to 7 give the
// same word from different bytes, and 8 a different word.
using RowFn = uint8_t (*)(int col, int width);

struct RowCase {
  const char* name;
  RowFn low;
};

const RowCase ROWS[] = {
    {"one colour", [](int, int) -> uint8_t { return 0; }},
    {"same word, bytes change at every pixel", [](int c, int) -> uint8_t { return static_cast<uint8_t>(c % 8); }},
    {"same word, last pixel's bytes differ", [](int c, int w) -> uint8_t { return c == w - 1 ? 5 : 0; }},
    {"last pixel a new word", [](int c, int w) -> uint8_t { return c == w - 1 ? 8 : 0; }},
    {"last two pixels a new word", [](int c, int w) -> uint8_t { return c >= w - 2 ? 8 : 0; }},
};

// Widths around the shortest rows and around the run limit of 204 pixels.
const int WIDTHS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 200, 203, 204, 205, 206, 207, 208, 211};

// Segments a correct encoder makes of a row of words: maximal runs of equal
// words, split every MAX_RUN pixels.
size_t maximal_runs(const std::vector<uint16_t>& row) {
  size_t runs = 0;
  for (size_t c = 0; c < row.size();) {
    size_t k = 1;
    while (c + k < row.size() && k < static_cast<size_t>(MAX_RUN) && row[c + k] == row[c]) ++k;
    ++runs;
    c += k;
  }
  return runs;
}

TEST(EncoderRunEnds, RowsEndingInRunsRoundTripWithMaximalRuns) {
  for (const RowCase& rc : ROWS) {
    for (int width : WIDTHS) {
      SCOPED_TRACE(std::string(rc.name) + ", width " + std::to_string(width));
      DecodedImage image;
      image.width = width;
      image.height = 2;
      image.pixels = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(width) * 2);
      std::vector<uint16_t> expected;
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < width; ++c) {
          uint8_t* p = image.pixels.get() + 3 * (static_cast<size_t>(r) * width + c);
          p[0] = static_cast<uint8_t>(0x10 + rc.low(c, width));
          p[1] = 0x40;
          p[2] = static_cast<uint8_t>(0x80 + r * 8);
          expected.push_back(startup_oracle::stored_word(startup_oracle::rgb565(p[0], p[1], p[2])));
        }
      }
      std::vector<uint16_t> words(2 * static_cast<size_t>(width));
      const EncodeResult e = encode_startup_image(image, words.data());
      ASSERT_GE(e.count, 1);
      ASSERT_LE(static_cast<size_t>(e.count), words.size());
      const startup_oracle::Decoded d =
          startup_oracle::decode(words.data(), static_cast<size_t>(e.count), width, 2);
      ASSERT_EQ(d.error, "");
      EXPECT_EQ(d.pixels, expected);
      const size_t runs =
          maximal_runs({expected.begin(), expected.begin() + width}) +
          maximal_runs({expected.begin() + width, expected.end()});
      EXPECT_EQ(d.segments.size(), runs);
    }
  }
}

}  // namespace
