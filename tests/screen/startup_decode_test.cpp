// SPDX-License-Identifier: MIT
// Decoding the startup-image words: worked streams, every kind of broken
// stream with the word it names, and the encoder's output read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/startup_decode.h"
#include "screen/startup_image.h"
#include "support/startup_oracle.h"

namespace {

// None of these three has 0xCD as its low byte, so a stream can hold them as plain pixels. A word
// such as 0x03CD is a run marker instead, with the count 3 in its high byte.
constexpr uint16_t RED = 0xF800;
constexpr uint16_t BLUE = 0x001F;
constexpr uint16_t GREY = 0x12ED;

// An image of width x height: the fixed header, then `stream`.
std::vector<uint16_t> image(uint16_t width, uint16_t height, std::vector<uint16_t> stream) {
  // The header is 13 words long, so stream word k lands at index 13 + k; the fault positions
  // expected below count on that.
  std::vector<uint16_t> words = {width, height, 0x0110, 0, 0, 0x1A00, 0,
                                 0x00E0, 0,     0,      0, 0, 0x0100};
  words.insert(words.end(), stream.begin(), stream.end());
  return words;
}

// Parentheses pick the constructor that makes n copies; braces would ask for a two-element list.
std::vector<uint16_t> repeat(size_t n, uint16_t w) { return std::vector<uint16_t>(n, w); }

TEST(WordStream, SoundStreams) {
  // Words 5 and 12 are changed from what image() writes. Decoding must still succeed and report
  // them as bits 5 and 12 of the mask, 0x1020.
  std::vector<uint16_t> odd_header = image(1, 1, {RED});
  odd_header[5] = 0x1B00;
  odd_header[12] = 0;
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    int32_t width, height;
    std::vector<uint16_t> pixels;
    int32_t runs, literals;
    uint16_t odd_header_words;
  } cases[] = {
      {"runs and literals, rows coded apart", image(4, 2, {0x03CD, RED, BLUE, 0x04CD, GREY}), 4, 2,
       {RED, RED, RED, BLUE, GREY, GREY, GREY, GREY}, 2, 1, 0},
      {"a run of 204 fills its row", image(204, 1, {0xCCCD, BLUE}), 204, 1, repeat(204, BLUE), 1,
       0, 0},
      {"a run of 2 at a row's end", image(3, 1, {RED, 0x02CD, BLUE}), 3, 1, {RED, BLUE, BLUE}, 1, 1,
       0},
      {"header words that differ are reported", odd_header, 1, 1, {RED}, 0, 1,
       (1u << 5) | (1u << 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupPixels pixels;
    StartupStats stats;
    StartupFault fault;
    // ASSERT stops the test here on failure, because the checks below read through pixels.words,
    // which is null after a failed decode.
    ASSERT_EQ(decode_startup_image(c.words.data(), static_cast<int32_t>(c.words.size()), &pixels,
                                   &stats, &fault),
              STARTUP_OK)
        << "status " << fault.status << " at word " << fault.word;
    EXPECT_EQ(pixels.width, c.width);
    EXPECT_EQ(pixels.height, c.height);
    // The length comes from the expected list, so a case must list exactly width x height pixels:
    // a shorter list leaves some unchecked, a longer one reads past the picture.
    EXPECT_EQ(std::vector<uint16_t>(pixels.words.get(), pixels.words.get() + c.pixels.size()),
              c.pixels);
    EXPECT_EQ(stats.runs, c.runs);
    EXPECT_EQ(stats.literals, c.literals);
    EXPECT_EQ(stats.odd_header_words, c.odd_header_words);
  }
}

TEST(WordStream, BrokenStreamsNameTheWord) {
  std::vector<uint16_t> twelve = image(1, 1, {});
  twelve.pop_back();
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    int status;
    // The word index counts the header; row and column say where the next pixel would go. The
    // value depends on the status: a run's count, the number of surplus words, or the misplaced
    // marker itself. In "a run past the second row's end", words 13 and 14 fill row 0 and word 15
    // takes row 1, column 0. The marker at word 16 then starts at column 1 with count 2, and 1 + 2
    // exceeds the width of 2.
    int32_t word, row, column, value;
  } cases[] = {
      {"no words", {}, STARTUP_ERR_HEADER, 0, 0, 0, 0},
      {"12 header words", twelve, STARTUP_ERR_HEADER, 12, 0, 0, 0},
      {"width 0", image(0, 1, {RED}), STARTUP_ERR_EMPTY, 0, 0, 0, 0},
      {"height 0", image(1, 0, {RED}), STARTUP_ERR_EMPTY, 1, 0, 0, 0},
      {"header alone", image(1, 1, {}), STARTUP_ERR_ENDS_EARLY, 13, 0, 0, 0},
      {"ends inside the second row", image(2, 2, {RED, BLUE, RED}), STARTUP_ERR_ENDS_EARLY, 16, 1,
       1, 0},
      {"a marker is the last word", image(2, 1, {0x02CD}), STARTUP_ERR_ENDS_EARLY, 14, 0, 0, 0},
      {"a huge header with one pixel", image(0xFFFF, 0xFFFF, {RED}), STARTUP_ERR_ENDS_EARLY, 14,
       0, 1, 0},
      {"one word too many", image(2, 1, {0x02CD, RED, BLUE}), STARTUP_ERR_RUNS_LONG, 15, 1, 0, 1},
      {"a row too many", image(2, 1, {RED, BLUE, RED, BLUE}), STARTUP_ERR_RUNS_LONG, 15, 1, 0, 2},
      {"run count 0", image(2, 1, {0x00CD, RED}), STARTUP_ERR_RUN_COUNT, 13, 0, 0, 0},
      {"run count 1", image(3, 1, {RED, 0x01CD, BLUE, RED}), STARTUP_ERR_RUN_COUNT, 14, 0, 1, 1},
      {"run count 205", image(300, 1, {0xCDCD, RED, 0x5FCD, RED}), STARTUP_ERR_RUN_COUNT, 13, 0,
       0, 205},
      {"a run past its row's end", image(3, 2, {RED, 0x03CD, BLUE, 0x03CD, RED}),
       STARTUP_ERR_RUN_ROW, 14, 0, 1, 3},
      {"a run past the second row's end", image(2, 2, {0x02CD, RED, BLUE, 0x02CD, RED}),
       STARTUP_ERR_RUN_ROW, 16, 1, 1, 2},
      {"a marker where the run's pixel belongs", image(4, 1, {0x02CD, 0x02CD, RED, RED}),
       STARTUP_ERR_MARKER, 14, 0, 0, 0x02CD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupPixels pixels;
    // No case has a width of 7, so finding it again after the call shows that a failed decode left
    // the caller's outputs alone.
    pixels.width = 7;
    StartupStats stats;
    stats.runs = 7;
    StartupFault fault;
    ASSERT_EQ(decode_startup_image(c.words.data(), static_cast<int32_t>(c.words.size()), &pixels,
                                   &stats, &fault),
              c.status);
    EXPECT_EQ(fault.status, c.status);
    EXPECT_EQ(fault.word, c.word);
    EXPECT_EQ(fault.row, c.row);
    EXPECT_EQ(fault.column, c.column);
    EXPECT_EQ(fault.value, c.value);
    EXPECT_EQ(pixels.width, 7);
    EXPECT_FALSE(pixels.words);
    EXPECT_EQ(stats.runs, 7);
  }
}

// What the encoder writes, read back: the picture truncated to RGB565 with
// the 0xCD change, whatever the runs. Rows of 800 hold runs of 203, 204, 205
// and 408, lone pixels, 0xCD colours next to their changed twin, and a row
// whose last colour opens the next row.
TEST(WordStream, EncoderOutputReadsBack) {
  const int32_t width = 800, height = 4;
  struct Bgr {
    uint8_t b, g, r;
  };
  const Bgr red = {0x00, 0x00, 0xFF}, blue = {0xFF, 0x00, 0x00};
  const Bgr cd = {0x6F, 0xFB, 0xFF};      // RGB565 0xFFCD
  const Bgr twin = {0x6F, 0xFF, 0xFF};    // RGB565 0xFFED, what cd becomes
  const Bgr near_red = {0x07, 0x03, 0xFF};  // truncates to red
  auto colour = [&](int32_t r, int32_t c) -> Bgr {
    switch (r) {
      case 0:
        // Runs of 203, 204, 205 and 188. The longest count a marker may hold is 204, so 205 cannot
        // be one run, and the pixel left over cannot be a run of 1.
        return c < 203 ? red : c < 407 ? blue : c < 612 ? red : blue;
      case 1:
        // The first 408 pixels differ in 24 bits but all truncate to 0xF800, and 408 is exactly
        // two runs of 204.
        return c < 408 ? (c % 2 ? near_red : red) : c % 3 == 0 ? cd : twin;
      case 2:
        // Column 798 is red (7 x 114), which leaves column 799 a lone blue just before the
        // all-blue last row. A run joining the two would cross the row's end.
        return c < 5 ? blue : c % 7 == 0 ? red : c < 700 ? cd : blue;
      default:
        return blue;
    }
  };
  DecodedImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels = allocate_zeroed<uint8_t>(3 * width * height);
  std::vector<uint16_t> want;
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const Bgr p = colour(r, c);
      uint8_t* dst = picture.pixels.get() + 3 * (r * width + c);
      dst[0] = p.b;
      dst[1] = p.g;
      dst[2] = p.r;
      // The expected word comes from the oracle, not from the encoder, so an encoder error cannot
      // hide in both sides of the comparison.
      want.push_back(startup_oracle::stored_word(startup_oracle::rgb565(p.b, p.g, p.r)));
    }
  }
  std::vector<uint16_t> encoded(2 * width * height);
  const EncodeResult result = encode_startup_image(picture, encoded.data());
  // Cut to the words written; leftover zeros would count as surplus words after the last row.
  encoded.resize(static_cast<size_t>(result.count));
  std::vector<uint16_t> words = image(width, height, encoded);

  StartupPixels pixels;
  StartupStats stats;
  StartupFault fault;
  ASSERT_EQ(decode_startup_image(words.data(), static_cast<int32_t>(words.size()), &pixels, &stats,
                                 &fault),
            STARTUP_OK)
      << "status " << fault.status << " at word " << fault.word;
  EXPECT_EQ(std::vector<uint16_t>(pixels.words.get(), pixels.words.get() + want.size()), want);
  // A literal takes one word and a run two, its marker and its pixel, so the sum must equal the
  // stream's length.
  EXPECT_EQ(stats.literals + 2 * stats.runs, result.count);
  EXPECT_EQ(stats.odd_header_words, 0);
}

}  // namespace
