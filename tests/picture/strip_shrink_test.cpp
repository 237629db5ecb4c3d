// SPDX-License-Identifier: MIT
// Shrinking as the Windows reader copies a picture a strip at a time: each
// pixel the alpha-weighted mean of the block it covers, the edges' blocks
// cut short, the result's sides ceil(side / factor).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/strip_shrink.h"

namespace {

using Pixel = std::vector<int>;  // four channels, alpha last

TEST(StripShrink, EachPixelIsTheWeightedMeanOfItsBlock) {
  const Pixel red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, clear_green = {0, 255, 0, 0};
  struct Case {
    const char* name;
    int32_t factor;
    std::vector<std::vector<Pixel>> rows;  // the strip
    std::vector<Pixel> expected;
  } cases[] = {
      {"a mean rounded to the nearest", 2,
       {{{10, 20, 30, 255}, {11, 21, 31, 255}}, {{12, 22, 32, 255}, {13, 22, 32, 255}}},
       {{12, 21, 31, 255}}},
      {"a transparent pixel lends no colour", 2, {{red, clear_green}, {red, clear_green}},
       {{255, 0, 0, 128}}},
      {"all transparent", 2, {{clear_green, clear_green}}, {{0, 0, 0, 0}}},
      {"the right edge's block is narrower", 2, {{red, red, blue}}, {red, blue}},
      {"the bottom edge's strip has fewer rows", 4, {{red, blue, blue, blue}}, {{64, 0, 191, 255}}},
      {"a column per block", 1, {{red, blue}}, {red, blue}},
      {"eight by eight", 8,
       std::vector<std::vector<Pixel>>(8, std::vector<Pixel>(9, Pixel{200, 100, 50, 255})),
       {{200, 100, 50, 255}, {200, 100, 50, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t width = static_cast<int32_t>(c.rows[0].size());
    const size_t stride = 4 * width + 8;  // rows need not be packed
    std::vector<uint8_t> strip(stride * c.rows.size(), 0xEE);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      for (int32_t x = 0; x < width; ++x) {
        for (int k = 0; k < 4; ++k) strip[r * stride + 4 * x + k] = static_cast<uint8_t>(c.rows[r][x][k]);
      }
    }
    ASSERT_EQ(shrunk_side(width, c.factor), static_cast<int32_t>(c.expected.size()));
    std::vector<uint8_t> out(4 * c.expected.size() + 4, 0x5A);  // one pixel more: left alone
    shrink_strip(strip.data(), stride, width, static_cast<int32_t>(c.rows.size()), c.factor, out.data());
    for (size_t x = 0; x < c.expected.size(); ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x);
      EXPECT_EQ(Pixel(out.begin() + 4 * x, out.begin() + 4 * x + 4), c.expected[x]);
    }
    EXPECT_EQ(Pixel(out.end() - 4, out.end()), (Pixel{0x5A, 0x5A, 0x5A, 0x5A}));
  }
}

TEST(StripShrink, SidesAreRoundedUp) {
  struct Case {
    int32_t side, factor, shrunk;
  } cases[] = {{3200, 4, 800}, {3201, 4, 801}, {1, 8, 1}, {7, 8, 1}, {9, 8, 2}, {65535, 2, 32768}};
  for (const Case& c : cases) {
    EXPECT_EQ(shrunk_side(c.side, c.factor), c.shrunk) << c.side << " / " << c.factor;
  }
}

}  // namespace
