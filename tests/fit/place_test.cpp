// SPDX-License-Identifier: MIT
// Placing a picture on the screen: where each mode puts it, what it keeps
// exactly, transparency, resampling in linear light, the EXIF orientations,
// the colour names and the shrink a decoder may use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "fit/place.h"

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

RgbaImage make(int32_t width, int32_t height, const std::function<Rgba(int, int)>& pixel) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels = allocate_zeroed<uint8_t>(4 * static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const Rgba p = pixel(r, c);
      uint8_t* q = image.pixels.get() + 4 * (static_cast<size_t>(r) * width + c);
      q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = p.a;
    }
  }
  return image;
}

// Red, green and blue, from the screen's blue, green, red bytes.
std::vector<int> at(const DecodedImage& screen, int x, int y) {
  const uint8_t* p = screen.pixels.get() + 3 * (static_cast<size_t>(y) * screen.width + x);
  return {p[2], p[1], p[0]};
}

// A screen pixel and the colour expected there (within 2 of each channel:
// resampling rounds).
struct Probe {
  int x, y;
  std::vector<int> rgb;
};

void expect_probes(const DecodedImage& screen, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y);
    const std::vector<int> got = at(screen, p.x, p.y);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], p.rgb[k], 2);
  }
}

const Rgba RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255};

// An 80 x 30 picture, wider than the screen's 4:3: the left half red with a
// green top third, the right half blue.
RgbaImage wide_pattern() {
  return make(80, 30, [](int r, int c) { return c < 40 ? (r < 10 ? GREEN : RED) : BLUE; });
}

uint32_t noise(int r, int c) {
  uint32_t v = static_cast<uint32_t>(r) * 2654435761u ^ static_cast<uint32_t>(c) * 40503u;
  v ^= v >> 13;
  return v * 0x5bd1e995u;
}

RgbaImage noise_picture(int32_t width, int32_t height) {
  return make(width, height, [](int r, int c) {
    const uint32_t v = noise(r, c);
    return Rgba{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255};
  });
}

TEST(PlacePicture, EachModePutsThePictureWhereItSays) {
  const std::vector<int> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
  const std::vector<int> bg = {10, 200, 30};
  // Probes stay 30 pixels off an edge that was scaled up: the smooth filter
  // blends colours within about one source pixel of it.
  struct Case {
    FitMode mode;
    std::vector<Probe> probes;
  } cases[] = {
      // scaled by 20 to 1600 x 600, 400 cropped on each side
      {FitMode::COVER, {{5, 5, green}, {360, 160, green}, {360, 240, red}, {5, 595, red},
                        {440, 300, blue}, {795, 5, blue}}},
      // scaled by 10 to 800 x 300, bars of 150 above and below
      {FitMode::CONTAIN, {{400, 50, bg}, {400, 145, bg}, {200, 200, green}, {200, 400, red},
                          {600, 300, blue}, {400, 455, bg}, {400, 595, bg}}},
      // 10 across, 20 down
      {FitMode::STRETCH, {{5, 5, green}, {200, 160, green}, {200, 240, red}, {370, 300, red},
                          {430, 300, blue}, {795, 595, blue}}},
      // not scaled: at (360, 285)
      {FitMode::NONE, {{359, 290, bg}, {360, 285, green}, {399, 294, green}, {399, 295, red},
                       {400, 295, blue}, {439, 314, blue}, {440, 314, bg}, {360, 315, bg}}},
  };
  const RgbaImage picture = wide_pattern();
  for (const Case& c : cases) {
    SCOPED_TRACE(fit_mode_name(c.mode));
    Placement placement;
    placement.mode = c.mode;
    for (int k = 0; k < 3; ++k) placement.background[k] = static_cast<uint8_t>(bg[k]);
    DecodedImage screen;
    ASSERT_EQ(place_picture(picture, placement, &screen), 0);
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 600);
    expect_probes(screen, c.probes);
  }
}

// Where nothing is scaled the pixels are copied: every pixel of the window
// is the picture's, the bars exactly the background. That is always so for
// none, and for the other modes when the picture already has the size they
// would give it. A picture larger than the screen loses the same on both
// sides (an odd excess: the extra pixel on the right and at the bottom).
TEST(PlacePicture, PixelsAreCopiedExactlyWhereNothingIsScaled) {
  struct Case {
    FitMode mode;
    int32_t width, height;
    int32_t from_x, from_y, to_x, to_y;  // first pixel taken, first written
  } cases[] = {
      {FitMode::NONE, 123, 77, 0, 0, 338, 261},  {FitMode::NONE, 803, 601, 1, 0, 0, 0},
      {FitMode::NONE, 1, 1, 0, 0, 399, 299},     {FitMode::NONE, 2000, 20, 600, 0, 0, 290},
      {FitMode::COVER, 800, 600, 0, 0, 0, 0},    {FitMode::CONTAIN, 800, 600, 0, 0, 0, 0},
      {FitMode::STRETCH, 800, 600, 0, 0, 0, 0},  {FitMode::COVER, 1201, 600, 200, 0, 0, 0},
      {FitMode::CONTAIN, 800, 301, 0, 0, 0, 149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << fit_mode_name(c.mode) << " " << c.width << " x " << c.height);
    const RgbaImage picture = noise_picture(c.width, c.height);
    Placement placement;
    placement.mode = c.mode;
    placement.background[0] = 7, placement.background[1] = 8, placement.background[2] = 9;
    DecodedImage screen;
    ASSERT_EQ(place_picture(picture, placement, &screen), 0);
    int mismatches = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        const int sx = x - c.to_x + c.from_x, sy = y - c.to_y + c.from_y;
        std::vector<int> want = {7, 8, 9};
        if (x >= c.to_x && y >= c.to_y && sx < c.width && sy < c.height) {
          const uint8_t* p = picture.pixels.get() + 4 * (static_cast<size_t>(sy) * c.width + sx);
          want = {p[0], p[1], p[2]};
        }
        mismatches += at(screen, x, y) != want;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// A picture that a mode scales by a hair, one side a pixel short of the
// screen, is scaled all the same: copying it would leave a bar of the
// background where the picture belongs.
TEST(PlacePicture, AScaleOfAPixelIsNotSkipped) {
  struct Case {
    FitMode mode;
    int32_t width, height;
    int32_t x, y, w, h;  // where the picture lands
  } cases[] = {
      {FitMode::CONTAIN, 200, 599, 300, 0, 200, 600},
      {FitMode::CONTAIN, 799, 300, 0, 150, 800, 300},
      {FitMode::COVER, 800, 599, 0, 0, 800, 600},
      {FitMode::STRETCH, 800, 599, 0, 0, 800, 600},
  };
  const std::vector<int> red = {255, 0, 0}, blue = {0, 0, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << fit_mode_name(c.mode) << " " << c.width << " x " << c.height);
    Placement placement;
    placement.mode = c.mode;
    placement.background[2] = 255;
    DecodedImage screen;
    ASSERT_EQ(place_picture(make(c.width, c.height, [](int, int) { return RED; }), placement, &screen), 0);
    int wrong = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        const std::vector<int> got = at(screen, x, y), want = inside ? red : blue;
        for (int k = 0; k < 3; ++k) wrong += std::abs(got[k] - want[k]) > 1;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PlacePicture, TransparencyShowsTheBackgroundAndDoesNotBleed) {
  // Opaque red on the left; on the right green that is fully transparent,
  // then half transparent.
  const RgbaImage picture = make(40, 30, [](int r, int c) {
    if (c < 20) return RED;
    if (c >= 35 && r >= 15) return Rgba{7, 7, 7, 128};  // a blend that must be rounded
    return Rgba{0, 255, 0, static_cast<uint8_t>(r < 15 ? 0 : 128)};
  });
  Placement placement;
  placement.background[0] = 0, placement.background[1] = 0, placement.background[2] = 255;

  placement.mode = FitMode::NONE;  // at (380, 285), exact
  DecodedImage exact;
  ASSERT_EQ(place_picture(picture, placement, &exact), 0);
  EXPECT_EQ(at(exact, 385, 290), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(exact, 410, 290), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(exact, 410, 310), (std::vector<int>{0, 128, 127}));  // 255 * 128/255, 255 * 127/255
  // 7 * 128/255 = 3.51 and 7 * 128/255 + 255 * 127/255 = 130.51: rounded, not cut.
  EXPECT_EQ(at(exact, 417, 310), (std::vector<int>{4, 4, 131}));

  placement.mode = FitMode::COVER;  // scaled by 20
  DecodedImage scaled;
  ASSERT_EQ(place_picture(picture, placement, &scaled), 0);
  // Across the edge between red and the transparent green, no green shows:
  // a transparent pixel's colour carries no weight.
  int most_green = 0;
  for (int x = 360; x < 440; ++x) most_green = std::max(most_green, at(scaled, x, 100)[1]);
  EXPECT_LE(most_green, 2);
  EXPECT_EQ(at(scaled, 600, 100), (std::vector<int>{0, 0, 255}));
}

// One-pixel black and white stripes halved: the light of the pair is kept
// (sRGB 188, half of white's light), not the mean of the code values (128),
// which would darken every fine detail.
TEST(PlacePicture, DownscalingAveragesLightNotCodeValues) {
  const RgbaImage stripes = make(1600, 1200, [](int, int c) {
    return c % 2 == 0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  });
  Placement placement;
  placement.mode = FitMode::STRETCH;
  DecodedImage screen;
  ASSERT_EQ(place_picture(stripes, placement, &screen), 0);
  EXPECT_NEAR(at(screen, 400, 300)[0], 188, 2);
}

TEST(OrientPicture, EveryExifOrientationStandsUpright) {
  // Stored:  1 2 3
  //          4 5 6
  struct Case {
    int orientation;
    int32_t width, height;
    std::vector<int> shown;  // row by row
  } cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}},
      {3, 3, 2, {6, 5, 4, 3, 2, 1}}, {4, 3, 2, {4, 5, 6, 1, 2, 3}},
      {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
      {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    RgbaImage image = make(3, 2, [](int r, int col) {
      return Rgba{static_cast<uint8_t>(3 * r + col + 1), 0, 0, 255};
    });
    ASSERT_EQ(orient_picture(&image, c.orientation), 0);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    std::vector<int> shown;
    for (int i = 0; i < 6; ++i) shown.push_back(image.pixels[4 * i]);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(ParseColour, HexFormsAndCssNames) {
  struct Case {
    const char* text;
    int status;
    std::vector<int> rgb;
  } cases[] = {
      {"#FF8000", 0, {255, 128, 0}}, {"#ff8000", 0, {255, 128, 0}}, {"#f80", 0, {255, 136, 0}},
      {"black", 0, {0, 0, 0}},       {"navy", 0, {0, 0, 128}},      {"RebeccaPurple", 0, {102, 51, 153}},
      {"aliceblue", 0, {240, 248, 255}}, {"yellowgreen", 0, {154, 205, 50}},
      {"lightgoldenrodyellow", 0, {250, 250, 210}},
      {"#12345", -1, {}}, {"#1234567", -1, {}}, {"#GG0000", -1, {}}, {"#", -1, {}},
      {"", -1, {}},       {"blurple", -1, {}},  {"navy ", -1, {}},   {"FF8000", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t rgb[3] = {1, 2, 3};
    ASSERT_EQ(parse_colour(c.text, rgb), c.status);
    const std::vector<int> got = {rgb[0], rgb[1], rgb[2]};
    const std::vector<int> untouched = {1, 2, 3};
    EXPECT_EQ(got, c.status == 0 ? c.rgb : untouched);
  }
}

TEST(LargestShrink, NeverBelowThePixelsThatArePlaced) {
  struct Case {
    int32_t width, height;
    FitMode mode;
    double zoom;
    double shrink;
  } cases[] = {
      {4000, 3000, FitMode::COVER, 1, 5},     {4000, 1000, FitMode::COVER, 1, 5.0 / 3},
      {4000, 1000, FitMode::CONTAIN, 1, 5},   {4000, 1000, FitMode::STRETCH, 1, 5.0 / 3},
      {4000, 3000, FitMode::NONE, 1, 1},      {400, 300, FitMode::COVER, 1, 1},
      {1600, 200, FitMode::CONTAIN, 1, 2},
      // the zoomed picture is made from more of its pixels
      {4000, 3000, FitMode::COVER, 2, 2.5},   {4000, 1000, FitMode::CONTAIN, 4, 1.25},
      {4000, 3000, FitMode::COVER, 8, 1},     {4000, 3000, FitMode::NONE, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " " << fit_mode_name(c.mode)
                                    << " zoom " << c.zoom);
    Placement placement;
    placement.mode = c.mode;
    placement.zoom = c.zoom;
    EXPECT_NEAR(largest_shrink(c.width, c.height, placement), c.shrink, 1e-9);
  }
}

// The framing: the placed size is the mode's scale times the zoom, the
// offset (screen - placed) x position; contain and none in whole pixels,
// the offset's half rounded towards zero.
TEST(FramePicture, SizeAndOffsetFollowZoomAndPosition) {
  struct Case {
    FitMode mode;
    int32_t width, height;
    double zoom, x, y;
    Framing expected;
  } cases[] = {
      {FitMode::NONE, 101, 51, 1, 0.5, 0.5, {349, 274, 101, 51, true}},     // 349.5, 274.5
      {FitMode::NONE, 101, 51, 1, 0, 1, {0, 549, 101, 51, true}},
      {FitMode::NONE, 1001, 701, 1, 0.5, 0.5, {-100, -50, 1001, 701, true}},  // -100.5, -50.5
      {FitMode::NONE, 101, 51, 2, 0.25, 0.75, {149, 373, 202, 102, true}},  // 149.5, 373.5
      {FitMode::NONE, 101, 51, 1.5, 0.1, 0.9, {65, 471, 152, 77, true}},    // 64.8, 470.7
      {FitMode::CONTAIN, 80, 30, 1, 0, 1, {0, 300, 800, 300, true}},
      {FitMode::CONTAIN, 80, 30, 1.5, 1, 1, {-400, 150, 1200, 450, true}},
      {FitMode::CONTAIN, 3, 1, 8, 0.5, 0.5, {-2800, -766, 6400, 2133, true}},
      {FitMode::COVER, 80, 30, 1, 0.5, 0.5, {-400, 0, 1600, 600, false}},
      {FitMode::COVER, 80, 30, 2, 0.25, 1, {-600, -600, 3200, 1200, false}},
      {FitMode::COVER, 80, 30, 1.25, 0.3, 0.3, {-360, -45, 2000, 750, false}},
      {FitMode::COVER, 800, 600, 1, 0, 0, {0, 0, 800, 600, true}},  // copied as it is
      {FitMode::COVER, 400, 300, 2, 1, 1, {-800, -600, 1600, 1200, false}},
      {FitMode::STRETCH, 80, 30, 2, 1, 0, {-800, 0, 1600, 1200, false}},
      {FitMode::STRETCH, 800, 600, 1, 0, 1, {0, 0, 800, 600, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << fit_mode_name(c.mode) << " " << c.width << " x " << c.height
                                    << " zoom " << c.zoom << " at " << c.x << ", " << c.y);
    Placement placement;
    placement.mode = c.mode;
    placement.zoom = c.zoom;
    placement.position_x = c.x;
    placement.position_y = c.y;
    const Framing f = frame_picture(c.width, c.height, placement);
    EXPECT_NEAR(f.left, c.expected.left, 1e-9);
    EXPECT_NEAR(f.top, c.expected.top, 1e-9);
    EXPECT_NEAR(f.width, c.expected.width, 1e-9);
    EXPECT_NEAR(f.height, c.expected.height, 1e-9);
    EXPECT_EQ(f.whole_pixels, c.expected.whole_pixels);
  }
}

// The pixels land where the framing says: a copied picture's edges to the
// pixel, a resampled one's colours outside the filter's reach of its
// boundaries (a source pixel: 15 to 40 screen pixels here).
TEST(PlacePicture, FramingMovesAndZoomsThePicture) {
  const std::vector<int> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
  const std::vector<int> bg = {10, 200, 30};
  struct Case {
    const char* name;
    FitMode mode;
    double zoom, x, y;
    bool small;  // the 101 x 51 red picture, else wide_pattern
    std::vector<Probe> probes;
  } cases[] = {
      {"none at the top left", FitMode::NONE, 1, 0, 0, true,
       {{0, 0, red}, {100, 50, red}, {101, 50, bg}, {100, 51, bg}}},
      {"none at the bottom right", FitMode::NONE, 1, 1, 1, true,
       {{699, 549, red}, {799, 599, red}, {698, 599, bg}, {799, 548, bg}}},
      {"none zoomed, halves towards zero", FitMode::NONE, 2, 0.25, 0.75, true,
       {{148, 400, bg}, {149, 400, red}, {350, 400, red}, {351, 400, bg},
        {200, 372, bg}, {200, 373, red}, {200, 474, red}, {200, 475, bg}}},
      {"contain zoomed at the right", FitMode::CONTAIN, 1.5, 1, 0, false,
       // 1200 x 450 from -400: the boundary at 200, green down to 150
       {{180, 130, green}, {180, 170, red}, {220, 300, blue}, {400, 449, blue}, {400, 451, bg}}},
      {"cover zoomed at the top", FitMode::COVER, 2, 0.5, 0, false,
       // 3200 x 1200 from -1200: the boundary at 400, green down to 400
       {{340, 340, green}, {340, 460, red}, {460, 300, blue}, {5, 5, green}, {795, 595, blue}}},
      {"stretch zoomed", FitMode::STRETCH, 2, 0.25, 0.5, false,
       // 1600 x 1200 from -200, -300: the boundary at 600, green down to 100
       {{560, 40, green}, {560, 160, red}, {640, 300, blue}}},
  };
  const RgbaImage small = make(101, 51, [](int, int) { return RED; });
  const RgbaImage wide = wide_pattern();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement placement;
    placement.mode = c.mode;
    placement.zoom = c.zoom;
    placement.position_x = c.x;
    placement.position_y = c.y;
    for (int k = 0; k < 3; ++k) placement.background[k] = static_cast<uint8_t>(bg[k]);
    DecodedImage screen;
    ASSERT_EQ(place_picture(c.small ? small : wide, placement, &screen), 0);
    expect_probes(screen, c.probes);
  }
}

TEST(ParseFraming, DecimalsInRangeOnly) {
  struct Case {
    const char* text;
    bool zoom_ok;
    double zoom;
  } zooms[] = {{"1", true, 1},    {"8", true, 8},       {"1.25", true, 1.25}, {"2.", true, 2},
               {"08.0", true, 8}, {"0.999", false, 0},  {"8.001", false, 0},  {"", false, 0},
               {"+2", false, 0},  {"2e0", false, 0},    {" 2", false, 0},     {"inf", false, 0}};
  for (const Case& c : zooms) {
    SCOPED_TRACE(c.text);
    double zoom = -1;
    EXPECT_EQ(parse_zoom(c.text, &zoom), c.zoom_ok ? 0 : -1);
    EXPECT_EQ(zoom, c.zoom_ok ? c.zoom : -1);
  }
  struct Position {
    const char* text;
    bool ok;
    double x, y;
  } positions[] = {{"0.5,0.5", true, 0.5, 0.5}, {"0,1", true, 0, 1}, {".125,1.000", true, 0.125, 1},
                   {"1,1.0001", false, 0, 0},    {"0.5", false, 0, 0}, {"0.5,", false, 0, 0},
                   {"-0,0", false, 0, 0},        {"0,0,0", false, 0, 0}};
  for (const Position& c : positions) {
    SCOPED_TRACE(c.text);
    double x = -1, y = -1;
    EXPECT_EQ(parse_position(c.text, &x, &y), c.ok ? 0 : -1);
    EXPECT_EQ(x, c.ok ? c.x : -1);
    EXPECT_EQ(y, c.ok ? c.y : -1);
  }
}

}  // namespace
