// SPDX-License-Identifier: MIT
// The nearest device level, one rule for the palette way and the optimal
// coder: ties take the smaller level.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/levels.h"
#include "fit/optimal.h"
#include "support/pictures.h"

namespace {

TEST(NearestLevel, Cases) {
  struct Case {
    double mean;
    int bits;
    int field;
  };
  const Case cases[] = {
      {4.0, 5, 0},    {3.99, 5, 0},  {4.01, 5, 1},  // 0 and 8: a tie at 4
      {251.0, 5, 30}, {251.5, 5, 31},               // 247 and 255
      {2.0, 6, 0},    {2.5, 6, 1},                  // 0 and 4
      {-7.0, 5, 0},   {300.0, 6, 63}, {255.0, 5, 31}, {0.0, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mean << " at " << c.bits << " bits");
    EXPECT_EQ(nearest_field(c.mean, c.bits), c.field);
  }
}

TEST(NearestLevel, IsTheNearestOfAllAndTheSmallerOnATie) {
  for (int bits : {5, 6}) {
    for (double m = -2; m <= 258; m += 0.25) {
      int best = 0;
      for (int k = 1; k < (1 << bits); ++k) {
        const int level = bits == 5 ? level5(k) : level6(k);
        const int kept = bits == 5 ? level5(best) : level6(best);
        if (std::fabs(level - m) < std::fabs(kept - m)) best = k;
      }
      ASSERT_EQ(nearest_field(m, bits), best) << m << " at " << bits << " bits";
    }
  }
}

// A picture whose nearest colours fit keeps them, and a pixel at a midpoint
// in every channel takes the smaller level: blue and red 4 (between 0 and 8),
// green 2 (between 0 and 4).
TEST(NearestLevel, TheCoderTakesTheSmallerLevelOnATie) {
  DecodedImage image = pictures::blank(6, 3);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 6; ++c) pictures::set(image, r, c, 4, 2, 4);
  }
  OptimalOptions options;
  options.threads = 1;
  DecodedImage out;
  OptimalResult result;
  ASSERT_EQ(fit_optimal(image, options, &out, &result), 0);
  EXPECT_TRUE(result.fitted_as_it_was);
  for (size_t i = 0; i < 3 * 18; ++i) ASSERT_EQ(out.pixels[i], 0) << i;
}

}  // namespace

namespace {

// The table of single pixels gives best_word's colour for every colour.
TEST(NearestLevel, NearestWordIsBestWordOfOnePixel) {
  for (int b = 0; b < 256; ++b) {
    for (int g = 0; g < 256; ++g) {
      for (int r = 0; r < 256; r += 5) {
        const uint8_t pixel[3] = {uint8_t(b), uint8_t(g), uint8_t(r)};
        const double sum[3] = {double(b), double(g), double(r)};
        double offset = 0;
        ASSERT_EQ(nearest_word(pixel), best_word(sum, 1, &offset)) << b << " " << g << " " << r;
      }
    }
  }
}

}  // namespace
