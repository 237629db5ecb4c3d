// SPDX-License-Identifier: MIT
// corvane-fit's pipeline (pipeline/fit_picture.h): each stage's fault with
// what was made by then, and a result that conversion's own coding stage
// takes as it is.
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/convert.h"
#include "pipeline/fit_picture.h"

namespace {

// A width x height RGBA picture of fine noise: no two neighbours alike.
RgbaImage noise(int32_t width, int32_t height) {
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  const size_t bytes = 4 * static_cast<size_t>(width) * static_cast<size_t>(height);
  picture.pixels = allocate_zeroed<uint8_t>(bytes);
  uint32_t state = 12345;
  for (size_t i = 0; i < bytes; ++i) {
    state = state * 1103515245u + 12345u;
    picture.pixels.get()[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);
  }
  return picture;
}

TEST(FitPicture, PlacedFittedAndTakenByTheConverterAsItIs) {
  RgbaImage picture = noise(640, 480);
  Placement placement;
  FitOptions options;
  options.threads = 1;
  FittedPicture result;
  ASSERT_EQ(fit_placed_picture(&picture, placement, options, &result), FIT_PICTURE_OK);
  EXPECT_FALSE(picture.pixels) << "the picture's pixels are kept after placing";
  EXPECT_EQ(result.placed.width, SCREEN_WIDTH);
  EXPECT_EQ(result.placed.height, SCREEN_HEIGHT);
  ASSERT_EQ(result.fitted.width, SCREEN_WIDTH);
  ASSERT_EQ(result.fitted.height, SCREEN_HEIGHT);
  Conversion conversion;
  ASSERT_EQ(convert_picture(result.fitted, &conversion), CONVERT_OK);
  EXPECT_FALSE(conversion.encoded.colors_changed);
  EXPECT_EQ(conversion.encoded.count, result.fit.words);
  EXPECT_TRUE(result.fit.optimal);
}

TEST(FitPicture, EachStageFailsWithWhatWasMadeByThen) {
  struct Case {
    const char* name;
    int32_t width, height;      // of the picture; 0 x 0: none
    int32_t screen_width, screen_height;
    int32_t max_colors;
    int status;
    int place_status, fit_status;
    bool placed;
  } cases[] = {
      {"no picture", 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, FIT_PICTURE_ERR_PLACE,
       FIT_ERR_ARGUMENT, 0, false},
      {"a colour cap past every colour", 20, 20, SCREEN_WIDTH, SCREEN_HEIGHT, FIT_MAX_COLORS + 1,
       FIT_PICTURE_ERR_FIT, 0, FIT_ERR_ARGUMENT, true},
      // One pixel a row: a run a row is more words than the startup image
      // holds, so the fitted picture cannot convert.
      {"more rows than the image has words", 1, 50, 1, 40000, 0, FIT_PICTURE_ERR_CONVERT, 0, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaImage picture = c.width > 0 ? noise(c.width, c.height) : RgbaImage();
    Placement placement;
    placement.width = c.screen_width;
    placement.height = c.screen_height;
    FitOptions options;
    options.max_colors = c.max_colors;
    options.threads = 1;
    FittedPicture result;
    EXPECT_EQ(fit_placed_picture(&picture, placement, options, &result), c.status);
    EXPECT_EQ(result.place_status, c.place_status);
    EXPECT_EQ(result.fit_status, c.fit_status);
    EXPECT_EQ(result.placed.width, c.placed ? c.screen_width : 0);
    EXPECT_EQ(result.placed.height, c.placed ? c.screen_height : 0);
  }
}

}  // namespace
