// SPDX-License-Identifier: MIT
// The fitter at its boundaries: a colour cap exactly at the picture's
// colours, the 0xCD rule on a palette colour, and the weighted median of
// the median cut where half the weight falls on a colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "screen/startup_image.h"
#include "support/pictures.h"

namespace {

// A picture of `words` (RGB565, as the device shows them), one row.
DecodedImage row_of(const std::vector<uint16_t>& words) {
  DecodedImage image = pictures::blank(static_cast<int32_t>(words.size()), 1);
  for (size_t i = 0; i < words.size(); ++i) from_rgb565(words[i], image.pixels.get() + 3 * i);
  return image;
}

std::vector<uint16_t> words_of(const DecodedImage& image) {
  std::vector<uint16_t> words;
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < n; ++i) words.push_back(to_rgb565(image.pixels.get() + 3 * i));
  return words;
}

// An 800 x 600 picture of flat vertical bands of `colors` RGB565 words: it
// fits, and has exactly that many colours.
DecodedImage bands(int colors) {
  DecodedImage image = pictures::blank();
  for (int32_t r = 0; r < image.height; ++r) {
    for (int32_t c = 0; c < image.width; ++c) {
      const uint16_t word = static_cast<uint16_t>(0x0841 * (1 + c * colors / image.width));
      from_rgb565(word, pictures::at(image, r, c));
    }
  }
  return image;
}

TEST(FitBoundaries, ACapOfExactlyThePicturesColoursKeepsIt) {
  const DecodedImage picture = bands(12);
  struct Case {
    int32_t cap;
    bool kept;
  } cases[] = {{0, true}, {13, true}, {12, true}, {11, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.cap));
    FitOptions options;
    options.max_colors = c.cap;
    DecodedImage out;
    FitResult result;
    ASSERT_EQ(fit_startup_image(picture, options, &out, &result), 0);
    EXPECT_EQ(result.source_colors, 12);
    if (c.kept) {
      EXPECT_EQ(result.palette_size, 0);
      EXPECT_EQ(result.colors, 12);
      EXPECT_EQ(pictures::bytes_of(out), pictures::bytes_of(picture));
    } else {
      EXPECT_EQ(result.palette_size, 11);
      EXPECT_LE(result.colors, 11);
    }
  }
}

// Two blues on either side of 0xFFCD: the one colour between them, the
// word nearest their mean, is that word, which the device would read as a
// run marker; the palette holds it with the lowest green bit set instead.
TEST(FitBoundaries, APaletteColourNeverHasTheMarkersLowByte) {
  const DecodedImage picture = row_of({0xFFCC, 0xFFCC, 0xFFCE, 0xFFCE});
  DecodedImage out;
  ASSERT_EQ(reduce_picture(picture, 1, 0, &out), 0);
  for (uint16_t w : words_of(out)) EXPECT_EQ(w, stored_word(0xFFCD)) << std::hex << w;
}

// Greys, dark to light along the lightness axis, so the cut sorts them in
// that order. The lower box takes colours up to the one whose weight
// reaches half the total: a colour that brings it to exactly half is in it.
// A colour alone in its box is kept exactly; the colours of the other box,
// near each other, all take its one colour.
TEST(FitBoundaries, TheMedianCutSplitsAtTheWeightedMedian) {
  const uint16_t G1 = 0x2104, G2 = 0x630C, G3 = 0xA514, G4 = 0xE71C;
  const uint16_t D2 = 0x2945, D3 = 0x3186;
  struct Case {
    const char* name;
    std::vector<uint16_t> row;
    std::vector<uint16_t> alone;     // each in a box of its own: kept exactly
    std::vector<uint16_t> together;  // in one box: one colour for them all
  } cases[] = {
      {"half the weight exactly on the first colour", {G1, G1, G2, G3}, {G1}, {G2, G3}},
      {"half the weight reached on the second", {G1, G2, G3, G3}, {G3}, {G1, G2}},
      // Three close dark greys once each, a light one five times.
      {"the weight, not the count of colours", {G1, D2, D3, G4, G4, G4, G4, G4}, {G4}, {G1, D2, D3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage out;
    ASSERT_EQ(reduce_picture(row_of(c.row), 2, 0, &out), 0);
    const std::vector<uint16_t> got = words_of(out);
    std::set<uint16_t> shared;
    for (size_t i = 0; i < c.row.size(); ++i) {
      bool alone = false;
      for (uint16_t a : c.alone) alone = alone || a == c.row[i];
      if (alone) {
        EXPECT_EQ(got[i], c.row[i]) << "pixel " << i;
      } else {
        shared.insert(got[i]);
      }
    }
    EXPECT_EQ(shared.size(), 1u) << "the box's colours took more than one colour";
    for (uint16_t a : c.alone) EXPECT_EQ(shared.count(a), 0u);
  }
}

}  // namespace
