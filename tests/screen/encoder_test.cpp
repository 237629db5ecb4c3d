// SPDX-License-Identifier: MIT
// The startup-image encoder: pixel conversion, the run-length word stream,
// the size limit and the assembled image with its header.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "screen/startup_image.h"
#include "support/startup_oracle.h"

namespace {

using startup_oracle::rgb565;
using startup_oracle::stored_word;

using Pixel = std::array<uint8_t, 3>;  // blue, green, red
using PixelAt = std::function<Pixel(int32_t row, int32_t col)>;
using WordAt = std::function<uint16_t(int32_t row, int32_t col)>;

// A pixel that converts to `word`. `noise` fills the low bits that the
// conversion drops, so equal words need not come from equal bytes.
Pixel pixel_of(uint16_t word, unsigned noise = 0) {
  return {static_cast<uint8_t>(((word & 0x1F) << 3) | (noise & 7)),
          static_cast<uint8_t>((((word >> 5) & 0x3F) << 2) | (noise & 3)),
          static_cast<uint8_t>(((word >> 11) << 3) | ((noise * 5) & 7))};
}

DecodedImage make_image(int32_t width, int32_t height, const PixelAt& pixel_at) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixels = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(width) * height);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      Pixel p = pixel_at(r, c);
      uint8_t* dst = &image.pixels[3 * (static_cast<size_t>(r) * width + c)];
      dst[0] = p[0];
      dst[1] = p[1];
      dst[2] = p[2];
    }
  }
  return image;
}

// An image given by the word of every pixel, with varying dropped bits.
DecodedImage word_image(int32_t width, int32_t height, const WordAt& word_at) {
  return make_image(width, height, [&](int32_t r, int32_t c) {
    return pixel_of(word_at(r, c), static_cast<unsigned>(r * 3 + c));
  });
}

constexpr uint16_t GUARD = 0xBEEF;
constexpr size_t GUARD_WORDS = 64;

struct Encoded {
  EncodeResult result;
  std::vector<uint16_t> words;  // the first result.count words
  bool within_bounds = true;    // nothing written behind the last word
};

// Encodes into a buffer of width * height words (the most the stream may
// take) plus a guard, and checks that no word behind the stream was written.
Encoded encode(const DecodedImage& image) {
  size_t pixels = static_cast<size_t>(image.width) * image.height;
  std::vector<uint16_t> buffer(pixels + GUARD_WORDS, GUARD);
  Encoded e;
  e.result = encode_startup_image(image, buffer.data());
  size_t n = e.result.count < 0 ? 0 : static_cast<size_t>(e.result.count);
  if (n > pixels) {
    e.within_bounds = false;
    n = pixels;
  }
  e.words.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t i = n; i < buffer.size(); ++i) {
    if (buffer[i] != GUARD) e.within_bounds = false;
  }
  return e;
}

// The pixel words of an image as converted, before the 0xCD rule.
std::vector<uint16_t> source_words(const DecodedImage& image) {
  size_t pixels = static_cast<size_t>(image.width) * image.height;
  std::vector<uint16_t> words(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &image.pixels[3 * i];
    words[i] = rgb565(p[0], p[1], p[2]);
  }
  return words;
}

// Encodes and decodes: the picture must come back as its RGB565 words with
// the 0xCD rule applied, colors_changed must say whether the rule applied
// anywhere, and every code must be the greedy one (a run of equal words
// before the rule, ended only by a different word, the row end or 204).
void check_round_trip(const DecodedImage& image) {
  Encoded e = encode(image);
  ASSERT_TRUE(e.within_bounds) << "count " << e.result.count;
  startup_oracle::Decoded d =
      startup_oracle::decode(e.words.data(), e.words.size(), image.width, image.height);
  ASSERT_EQ(d.error, "");

  std::vector<uint16_t> src = source_words(image);
  bool any_cd = false;
  size_t wrong = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    any_cd = any_cd || (src[i] & 0xFF) == 0xCD;
    if (d.pixels[i] != stored_word(src[i]) && wrong++ == 0) {
      ADD_FAILURE() << "first wrong pixel " << i << ": got " << std::hex << d.pixels[i]
                    << ", want " << stored_word(src[i]);
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(e.result.colors_changed, any_cd);

  // Counted without the words: the same count, and one bound below it is
  // passed (the count then stops somewhere above the bound).
  const uint8_t* pixels = image.pixels.get();
  const int32_t count = e.result.count;
  EXPECT_EQ(count_startup_words(pixels, image.width, image.height, INT32_MAX), count);
  EXPECT_EQ(count_startup_words(pixels, image.width, image.height, count), count);
  const int32_t stopped = count_startup_words(pixels, image.width, image.height, count - 1);
  EXPECT_GT(stopped, count - 1);
  EXPECT_LE(stopped, count);

  const int32_t w = image.width;
  for (const auto& s : d.segments) {
    const uint16_t* row = &src[static_cast<size_t>(s.row) * w];
    for (int32_t k = 1; k < s.length; ++k) {
      ASSERT_EQ(row[s.col + k], row[s.col])
          << "run at row " << s.row << " col " << s.col << " joins different words";
    }
    bool can_grow = s.length < MAX_RUN && s.col + s.length < w;
    ASSERT_FALSE(can_grow && row[s.col + s.length] == row[s.col])
        << "code at row " << s.row << " col " << s.col << " stops early at " << s.length;
  }
}

TEST(ToRgb565, ConvertsAndTruncatesEachChannel) {
  struct Case {
    const char* name;
    Pixel bgr;
    uint16_t word;
  } cases[] = {
      {"black", {0x00, 0x00, 0x00}, 0x0000},
      {"pure red", {0x00, 0x00, 0xFF}, 0xF800},
      {"pure blue", {0xFF, 0x00, 0x00}, 0x001F},
      {"pure green", {0x00, 0xFF, 0x00}, 0x07E0},
      {"white", {0xFF, 0xFF, 0xFF}, 0xFFFF},
      {"dropped bits only", {0x07, 0x03, 0x07}, 0x0000},
      {"lowest kept bits", {0x08, 0x04, 0x08}, 0x0821},
      {"asymmetric", {0x12, 0x34, 0x56}, 0x51A2},
      {"low byte 0xCD, no rule here", {0x6F, 0xFB, 0xFF}, 0xFFCD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_rgb565(c.bgr.data()), c.word);
  }
}

TEST(EncodeStartupImage, WorkedStreams) {
  auto all = [](uint16_t v) { return WordAt([v](int32_t, int32_t) { return v; }); };
  auto row = [](std::vector<uint16_t> words) {  // one row of these words
    return WordAt([words](int32_t, int32_t c) { return words[static_cast<size_t>(c)]; });
  };
  const uint16_t v = 0x7BEF;
  struct Case {
    const char* name;
    int32_t width, height;
    WordAt word_at;
    std::vector<uint16_t> expected;
    bool changed;
  } cases[] = {
      {"row of 800 equal pixels", 800, 1, all(v),
       {0xCCCD, v, 0xCCCD, v, 0xCCCD, v, 0xBCCD, v}, false},
      {"A A A B", 4, 1, row({0xF800, 0xF800, 0xF800, 0x001F}), {0x03CD, 0xF800, 0x001F}, false},
      {"two equal pixels are a run", 2, 1, all(v), {0x02CD, v}, false},
      {"run of 203", 203, 1, all(v), {0xCBCD, v}, false},
      {"run of 204", 204, 1, all(v), {0xCCCD, v}, false},
      {"run of 205: 204 and a literal", 205, 1, all(v), {0xCCCD, v, v}, false},
      {"run of 206: 204 and 2", 206, 1, all(v), {0xCCCD, v, 0x02CD, v}, false},
      {"run of 408: 204 twice", 408, 1, all(v), {0xCCCD, v, 0xCCCD, v}, false},
      {"runs and literals mixed", 7, 1, row({1, 2, 2, 3, 3, 3, 4}),
       {1, 0x02CD, 2, 0x03CD, 3, 4}, false},
      {"one 0xFFCD pixel", 1, 1, all(0xFFCD), {0xFFED}, true},
      {"two 0xFFCD pixels", 2, 1, all(0xFFCD), {0x02CD, 0xFFED}, true},
      {"0x12CD then 0x12ED: two literals", 2, 1, row({0x12CD, 0x12ED}), {0x12ED, 0x12ED}, true},
      {"0x12ED then 0x12CD: two literals", 2, 1, row({0x12ED, 0x12CD}), {0x12ED, 0x12ED}, true},
      {"0xCD pixel first, flag kept", 4, 1, row({0x12CD, 1, 2, 3}), {0x12ED, 1, 2, 3}, true},
      {"0xCD pixel last", 4, 1, row({1, 2, 3, 0xABCD}), {1, 2, 3, 0xABED}, true},
      {"0xCD in the high byte is no marker", 2, 1, row({0xCD12, 0xCDCD}), {0xCD12, 0xCDED}, true},
      {"0xED pixels are not changed", 3, 1, all(0x12ED), {0x03CD, 0x12ED}, false},
      {"run stops at the row end", 3, 2,
       [](int32_t r, int32_t c) { return static_cast<uint16_t>(c == (r == 0 ? 0 : 2) ? 1 : 2); },
       {1, 0x02CD, 2, 0x02CD, 2, 1}, false},
      {"one-pixel rows never join", 1, 3, all(v), {v, v, v}, false},
      {"equal rows restart their runs", 205, 2, all(v), {0xCCCD, v, v, 0xCCCD, v, v}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = encode(word_image(c.width, c.height, c.word_at));
    EXPECT_TRUE(e.within_bounds);
    EXPECT_EQ(e.result.count, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(e.words, c.expected);
    EXPECT_EQ(e.result.colors_changed, c.changed);
  }
}

constexpr int32_t W = 800;
constexpr int32_t H = 600;

TEST(EncodeStartupImage, OneColourImageIsEightWordsARow) {
  for (uint16_t v : {uint16_t{0x0000}, uint16_t{0xFFCD}}) {
    SCOPED_TRACE(v);
    Encoded e = encode(word_image(W, H, [v](int32_t, int32_t) { return v; }));
    ASSERT_TRUE(e.within_bounds);
    ASSERT_EQ(e.result.count, 4800);
    const uint16_t s = stored_word(v);
    const std::vector<uint16_t> row = {0xCCCD, s, 0xCCCD, s, 0xCCCD, s, 0xBCCD, s};
    for (int32_t r = 0; r < H; ++r) {
      std::vector<uint16_t> got(e.words.begin() + 8 * r, e.words.begin() + 8 * (r + 1));
      ASSERT_EQ(got, row) << "row " << r;
    }
    EXPECT_EQ(e.result.colors_changed, v != s);
    EXPECT_TRUE(startup_image_fits(e.result.count));
  }
}

// Neighbours in a row always differ; one pixel, at a chosen place, converts
// to a word with low byte 0xCD.
DecodedImage no_equal_neighbours(int32_t cd_row, int32_t cd_col) {
  return word_image(W, H, [=](int32_t r, int32_t c) {
    if (r == cd_row && c == cd_col) return uint16_t{0x55CD};
    return static_cast<uint16_t>(c % 2 == 0 ? 0x1000 + (r & 0x7F) : 0x2000 + (r & 0x7F));
  });
}

TEST(EncodeStartupImage, NoEqualNeighboursIsEncodedWholeAndRefused) {
  struct Case {
    const char* name;
    int32_t cd_row, cd_col;
    bool changed;
  } cases[] = {
      {"no 0xCD pixel", -1, -1, false},
      {"0xCD pixel at the very last pixel", H - 1, W - 1, true},
      {"0xCD pixel at the first pixel", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image = no_equal_neighbours(c.cd_row, c.cd_col);
    Encoded e = encode(image);
    ASSERT_TRUE(e.within_bounds);
    EXPECT_EQ(e.result.count, W * H);
    EXPECT_EQ(e.result.colors_changed, c.changed);
    EXPECT_FALSE(startup_image_fits(e.result.count));
    if (c.changed) {
      EXPECT_EQ(e.words[static_cast<size_t>(c.cd_row) * W + c.cd_col], 0x55ED);
    }
  }
}

TEST(StartupImageFits, LimitIsSixtyFourKibibytesWithHeader) {
  struct Case {
    int32_t n;
    bool fits;
  } cases[] = {{0, true}, {4800, true}, {32754, true}, {32755, true},
               {32756, false}, {32757, false}, {480000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(startup_image_fits(c.n), c.fits);
  }
}

// Real images at the limit: `literal_rows` rows of 800 literals, then a row
// of `literals` literals and three runs of one colour, then rows of one
// colour (8 words each).
DecodedImage sized_image(int32_t literal_rows, int32_t literals) {
  return word_image(W, H, [=](int32_t r, int32_t c) {
    bool literal = r < literal_rows || (r == literal_rows && c < literals);
    if (literal) return static_cast<uint16_t>(c % 2 == 0 ? 0x1111 : 0x2222);
    return uint16_t{0x3333};
  });
}

TEST(StartupImageFits, RealImagesAtTheLimit) {
  struct Case {
    const char* name;
    int32_t literal_rows, literals;  // 35 * 800 + literals + 6 + 564 * 8 words
    int32_t words;
    bool fits;
  } cases[] = {
      {"65,536 bytes", 35, 237, 32755, true},
      {"65,538 bytes", 35, 238, 32756, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = encode(sized_image(c.literal_rows, c.literals));
    EXPECT_EQ(e.result.count, c.words);
    EXPECT_EQ(startup_image_fits(e.result.count), c.fits);
  }
}

TEST(EncodeStartupImage, RoundTripsStructuredImages) {
  struct Case {
    const char* name;
    int32_t width, height;
    WordAt word_at;
  } cases[] = {
      {"bands and stripes", W, H,
       [](int32_t r, int32_t c) { return static_cast<uint16_t>((c / 37 + r / 50) * 0x0841); }},
      {"columns of 0xCD words", W, 8,
       [](int32_t r, int32_t c) { return static_cast<uint16_t>(((c / 3 + r) % 7) << 8 | 0xCD); }},
      {"0xCD and 0xED alternating in pairs", 210, 3,
       [](int32_t, int32_t c) { return static_cast<uint16_t>(c / 2 % 2 ? 0x12ED : 0x12CD); }},
      {"checkerboard", 9, 5,
       [](int32_t r, int32_t c) { return static_cast<uint16_t>((r + c) % 2 ? 0xF800 : 0x001F); }},
      {"runs across every row end", 205, 4,
       [](int32_t r, int32_t c) { return static_cast<uint16_t>(c < 5 ? r : r + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_round_trip(word_image(c.width, c.height, c.word_at));
  }
}

TEST(EncodeStartupImage, RoundTripsRandomImages) {
  // Few colours with long repeats give runs of every length; random bytes
  // give mostly literals and exercise the conversion of every channel.
  const uint16_t palette[] = {0x0000, 0xFFFF, 0x12CD, 0x12ED, 0xF800, 0x001F};
  struct Case {
    int32_t width, height;
    uint32_t seed;
    bool palette;
  } cases[] = {
      {W, H, 1, true}, {W, H, 2, false}, {1, 7, 3, true},    {2, 5, 4, true},
      {5, 3, 5, false}, {203, 3, 6, true}, {409, 2, 7, true}, {1000, 2, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    uint16_t current = 0;
    DecodedImage image = make_image(c.width, c.height, [&](int32_t, int32_t) {
      uint32_t x = rng();
      if (!c.palette) return Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                   static_cast<uint8_t>(x >> 16)};
      if ((x & 0xFF) < 8) current = palette[(x >> 8) % 6];  // a new colour now and then
      return pixel_of(current, x >> 16);
    });
    check_round_trip(image);
  }
}

// Rows whose bytes repeat the row above code to the row above's words; a
// row that differs from it in a single byte, or only in the bits the
// conversion drops, must be coded by itself.
TEST(EncodeStartupImage, RoundTripsRowsRepeatingTheRowAbove) {
  // Three kinds of row: runs, literals and 0xCD words mixed; one colour;
  // and the first kind with its dropped bits changed.
  auto base = [](int32_t c) {
    const uint16_t words[] = {0x12CD, 0x12CD, 0x0841, 0xF800, 0xF800, 0xF800, 0x001F};
    return pixel_of(words[static_cast<size_t>(c / 3 % 7)]);
  };
  auto row_kind = [&](int kind, int32_t c) {
    if (kind == 1) return pixel_of(0x7BEF);
    return kind == 2 ? pixel_of(to_rgb565(base(c).data()), 5) : base(c);
  };
  struct Case {
    const char* name;
    int32_t width;
    std::vector<int> rows;  // the kind of each row
    int32_t changed_col;    // a column with one byte other in odd rows, or -1
  } cases[] = {
      {"repeats after the first row", 800, {0, 0, 0, 0}, -1},
      {"runs of equal rows between others", 800, {0, 0, 1, 1, 1, 0, 0, 2, 2, 0}, -1},
      {"every row other than the one above", 205, {0, 1, 0, 1, 0, 1}, -1},
      {"same words from other bytes", 800, {0, 2, 0, 2}, -1},
      {"one byte differs at the row's start", 800, {0, 0, 0, 0}, 0},
      {"one byte differs at the row's end", 800, {0, 0, 0, 0}, 799},
      {"one byte differs in a run", 800, {1, 1, 1, 1}, 400},
      {"one-pixel rows", 1, {0, 0, 1, 1}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto height = static_cast<int32_t>(c.rows.size());
    DecodedImage image = make_image(c.width, height, [&](int32_t r, int32_t col) {
      Pixel p = row_kind(c.rows[static_cast<size_t>(r)], col);
      // The row's very first byte, or else the pixel's last (red) byte.
      if (col == c.changed_col && r % 2 == 1) p[col == 0 ? 0 : 2] ^= 0x08;
      return p;
    });
    check_round_trip(image);
  }
}

TEST(BuildStartupImage, HeaderBytes) {
  struct Case {
    const char* name;
    int32_t width, height;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"800 x 600", 800, 600, {0x20, 0x03, 0x58, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x1A, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x01}},
      {"low 16 bits of the size", 0x12345, 0x10258,
       {0x45, 0x23, 0x58, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x00,
        0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
  };
  const uint16_t words[] = {0xCCCD, 0x0000};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupImage image;
    ASSERT_EQ(build_startup_image(c.width, c.height, words, 2, &image), 0);
    ASSERT_EQ(image.count, 15);
    ASSERT_TRUE(image.words);
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < STARTUP_HEADER_WORDS; ++i) {
      bytes.push_back(static_cast<uint8_t>(image.words[i] & 0xFF));
      bytes.push_back(static_cast<uint8_t>(image.words[i] >> 8));
    }
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(BuildStartupImage, CopiesTheWordsInOrder) {
  for (int32_t n : {0, 1, 4800, 32755}) {
    SCOPED_TRACE(n);
    std::vector<uint16_t> words(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) words[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 40503u + 7);
    StartupImage image;
    ASSERT_EQ(build_startup_image(W, H, words.data(), n, &image), 0);
    ASSERT_EQ(image.count, 13 + n);
    std::vector<uint16_t> copied(image.words.get() + 13, image.words.get() + 13 + n);
    EXPECT_EQ(copied, words);
    EXPECT_EQ(image.words[12], 0x0100);  // the header stays whole in front
  }
}

}  // namespace
