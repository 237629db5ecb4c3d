// SPDX-License-Identifier: MIT
// The fitter, memory to memory: the stages it picks, the boundaries of its
// searches checked through the encoder, the run merge, and its contract.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "support/pictures.h"
#include "screen/startup_image.h"
#include "support/rendering.h"
#include "support/startup_oracle.h"

namespace {

using startup_oracle::rgb565;
using startup_oracle::stored_word;

size_t pixel_count(const DecodedImage& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

using pictures::bytes_of;
using rendering::psnr;

std::vector<uint8_t> device_rendering(const DecodedImage& image) {
  return rendering::device_rendering(bytes_of(image));
}

// The encoder's verdict on a picture.
struct Verdict {
  int32_t words;
  bool colors_changed;
  bool fits;
};

Verdict encode(const DecodedImage& image) {
  std::vector<uint16_t> words(pixel_count(image));
  const EncodeResult r = encode_startup_image(image, words.data());
  return {r.count, r.colors_changed, startup_image_fits(r.count)};
}

int32_t distinct_colours(const std::vector<uint8_t>& bytes) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    seen.insert(static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16));
  }
  return static_cast<int32_t>(seen.size());
}

Verdict reduced(const DecodedImage& image, int32_t colors, int32_t merge_length,
                DecodedImage* out = nullptr) {
  DecodedImage picture;
  EXPECT_EQ(reduce_picture(image, colors, merge_length, &picture), 0);
  const Verdict v = encode(picture);
  if (out != nullptr) *out = std::move(picture);
  return v;
}

struct Fitted {
  int status;
  DecodedImage image;
  FitResult result;
};

// The palette way by default: a cap of every word is no cap at all.
Fitted fit(const DecodedImage& image, int32_t max_colors = FIT_MAX_COLORS) {
  Fitted f;
  FitOptions options;
  options.max_colors = max_colors;
  f.status = fit_startup_image(image, options, &f.image, &f.result);
  return f;
}

TEST(FitStartupImage, PictureThatFitsComesBackAsItsRendering) {
  struct Case {
    const char* name;
    DecodedImage picture;
    bool has_cd_colour;
  };
  DecodedImage with_cd = pictures::flat_blocks(7);
  for (int32_t r = 500; r < 560; ++r) {
    for (int32_t c = 20; c < 220; ++c) pictures::set(with_cd, r, c, 0xFF, 0xFB, 0x6F);  // 0xFFCD
  }
  Case cases[] = {
      {"flat blocks with noise in the dropped bits", pictures::flat_blocks(5), false},
      {"a block whose word has low byte 0xCD", std::move(with_cd), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(bytes_of(c.picture) == device_rendering(c.picture));  // the rendering changes it
    ASSERT_TRUE(encode(c.picture).fits);
    ASSERT_EQ(encode(c.picture).colors_changed, c.has_cd_colour);
    Fitted f = fit(c.picture);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.image.width, c.picture.width);
    EXPECT_EQ(f.image.height, c.picture.height);
    EXPECT_EQ(bytes_of(f.image), device_rendering(c.picture));
    EXPECT_EQ(f.result.palette_size, 0);
    EXPECT_EQ(f.result.merge_length, 0);
    EXPECT_EQ(f.result.colors, distinct_colours(bytes_of(f.image)));
    EXPECT_EQ(f.result.source_colors, f.result.colors);
    const Verdict v = encode(f.image);
    EXPECT_EQ(f.result.words, v.words);
    EXPECT_FALSE(v.colors_changed);
    EXPECT_NEAR(f.result.psnr, psnr(bytes_of(c.picture), bytes_of(f.image)), 1e-9);
  }
}

TEST(FitStartupImage, PictureOfExactDeviceColoursIsUnchanged) {
  DecodedImage picture = pictures::blank();
  for (int32_t r = 0; r < picture.height; ++r) {
    for (int32_t c = 0; c < picture.width; ++c) {
      pictures::set(picture, r, c, c < 400 ? 0xFF : 0, 0, c < 400 ? 0 : 0xFF);
    }
  }
  Fitted f = fit(picture);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(bytes_of(f.image), bytes_of(picture));
  EXPECT_TRUE(std::isinf(f.result.psnr));
}

// Every picture that does not fit as it is comes out fitting, at the
// boundary of its search: one more colour (or a merge length one shorter)
// does not fit, by the encoder's count.
TEST(FitStartupImage, PicturesTooLargeComeOutFittingAtTheirSearchBoundary) {
  struct Case {
    const char* name;
    DecodedImage picture;
    bool needs_merge;
  } cases[] = {
      {"photograph, light noise", pictures::photo(11, 4), false},
      {"photograph, heavy noise", pictures::photo(12, 16), true},
      {"antialiased shapes", pictures::shapes(13), false},
      {"pure noise", pictures::noise(14), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(encode(c.picture).fits);
    Fitted f = fit(c.picture);
    ASSERT_EQ(f.status, 0);
    const Verdict v = encode(f.image);
    EXPECT_TRUE(v.fits) << v.words << " words";
    EXPECT_FALSE(v.colors_changed);
    EXPECT_EQ(f.result.words, v.words);
    EXPECT_EQ(f.result.colors, distinct_colours(bytes_of(f.image)));
    EXPECT_LE(f.result.colors, f.result.palette_size);
    EXPECT_EQ(f.result.source_colors, distinct_colours(device_rendering(c.picture)));
    EXPECT_NEAR(f.result.psnr, psnr(bytes_of(c.picture), bytes_of(f.image)), 1e-9);
    // Only device colours: the rendering of the result is the result.
    EXPECT_EQ(bytes_of(f.image), device_rendering(f.image));

    const int32_t n = f.result.palette_size, l = f.result.merge_length;
    DecodedImage again;
    EXPECT_TRUE(reduced(c.picture, n, l, &again).fits);
    EXPECT_EQ(bytes_of(again), bytes_of(f.image));
    if (c.needs_merge) {
      EXPECT_EQ(n, 2);
      EXPECT_GE(l, 2);
      EXPECT_FALSE(reduced(c.picture, 2, 0).fits);
      EXPECT_FALSE(reduced(c.picture, 2, l - 1).fits);
    } else {
      EXPECT_GT(n, 2);
      EXPECT_EQ(l, 0);
      EXPECT_FALSE(reduced(c.picture, n + 1, 0).fits) << "N = " << n;
    }
  }
}

// CIE Lab (D65) of an 8-bit sRGB colour, from the standard formulas.
std::array<double, 3> lab_of(const uint8_t* bgr) {
  auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double r = linear(bgr[2] / 255.0), g = linear(bgr[1] / 255.0), b = linear(bgr[0] / 255.0);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double distance2(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// Without merging, every pixel shows the palette colour nearest in Lab to
// what the device would show for it. A palette colour that no pixel took is
// no nearer to any pixel, so the colours of the result stand for the palette.
TEST(FitStartupImage, EveryPixelTakesItsNearestPaletteColour) {
  const DecodedImage cases[] = {pictures::photo(15, 4), pictures::shapes(16)};
  for (const DecodedImage& picture : cases) {
    Fitted f = fit(picture);
    ASSERT_EQ(f.status, 0);
    ASSERT_GT(f.result.palette_size, 0);
    ASSERT_EQ(f.result.merge_length, 0);
    const std::vector<uint8_t> rendering = device_rendering(picture);
    std::set<uint32_t> palette_set;
    for (size_t i = 0; i < pixel_count(picture); ++i) {
      const uint8_t* p = &f.image.pixels[3 * i];
      palette_set.insert(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16));
    }
    std::vector<std::array<double, 3>> palette;
    for (uint32_t v : palette_set) {
      const uint8_t bgr[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      palette.push_back(lab_of(bgr));
    }
    size_t wrong = 0;
    for (size_t i = 0; i < pixel_count(picture); ++i) {
      const std::array<double, 3> lab = lab_of(&rendering[3 * i]);
      double best = INFINITY;
      for (const auto& q : palette) best = std::min(best, distance2(lab, q));
      const double got = distance2(lab, lab_of(&f.image.pixels[3 * i]));
      if (got > best * (1 + 1e-4) + 1e-4 && wrong++ == 0) {
        ADD_FAILURE() << "pixel " << i << ": distance " << got << ", nearest " << best;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Both neighbours of a run have one colour when there are two, so a merge
// of short runs leaves none in any row.
TEST(FitStartupImage, MergeLeavesNoRunShorterThanItsLength) {
  const DecodedImage picture = pictures::noise(21);
  Fitted f = fit(picture);
  ASSERT_EQ(f.status, 0);
  ASSERT_GE(f.result.merge_length, 2);
  const int32_t w = f.image.width;
  for (int32_t r = 0; r < f.image.height; ++r) {
    const uint8_t* row = pictures::at(f.image, r, 0);
    int32_t start = 0;
    for (int32_t c = 1; c <= w; ++c) {
      if (c < w && std::memcmp(row + 3 * c, row + 3 * start, 3) == 0) continue;
      ASSERT_GE(c - start, f.result.merge_length) << "row " << r << " col " << start;
      start = c;
    }
  }
}

TEST(ReducePicture, MergesShortRunsIntoTheirNeighbours) {
  // R pure red, B pure blue: exact device colours, so two colours stay themselves.
  using Rows = std::vector<std::string>;
  struct Case {
    const char* name;
    Rows rows, merged;
    int32_t length;
  } cases[] = {
      {"length 1 merges nothing", {"RBRRB"}, {"RBRRB"}, 1},
      {"a run shorter than L takes its left neighbour", {"RRRBRRRR"}, {"RRRRRRRR"}, 2},
      {"a run of exactly L stays", {"RRRBBRRR"}, {"RRRBBRRR"}, 2},
      {"short runs join the run kept before them", {"RRRBRRBBBBRB"}, {"RRRRRRBBBBBB"}, 3},
      {"a short first run takes its right neighbour", {"RBBBBRBBBB"}, {"BBBBBBBBBB"}, 2},
      {"a row shorter than L takes its first run's colour", {"RRBBBR"}, {"RRRRRR"}, 7},
      {"each row by itself", {"BBBBRRRR", "RBBBBBBB"}, {"BBBBRRRR", "BBBBBBBB"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t w = static_cast<int32_t>(c.rows[0].size());
    const int32_t h = static_cast<int32_t>(c.rows.size());
    DecodedImage picture = pictures::blank(w, h);
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t col = 0; col < w; ++col) {
        const bool red = c.rows[static_cast<size_t>(r)][static_cast<size_t>(col)] == 'R';
        pictures::set(picture, r, col, red ? 255 : 0, 0, red ? 0 : 255);
      }
    }
    DecodedImage out;
    ASSERT_EQ(reduce_picture(picture, 2, c.length, &out), 0);
    Rows got(static_cast<size_t>(h));
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t col = 0; col < w; ++col) {
        const uint8_t* p = pictures::at(out, r, col);
        got[static_cast<size_t>(r)] += p[2] == 255 && p[0] == 0 ? 'R' : p[0] == 255 && p[2] == 0 ? 'B' : '?';
      }
    }
    EXPECT_EQ(got, c.merged);
  }
}

TEST(FitStartupImage, ColourCapIsHonoured) {
  const DecodedImage shapes = pictures::shapes(31);
  const DecodedImage flat = pictures::flat_blocks(32);
  struct Case {
    const char* name;
    const DecodedImage& picture;
    int32_t cap;
  } cases[] = {
      {"one colour", shapes, 1},
      {"a picture that fits, capped below its colours", flat, 2},
      {"a cap above what fits", shapes, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fitted f = fit(c.picture, c.cap);
    ASSERT_EQ(f.status, 0);
    EXPECT_LE(distinct_colours(bytes_of(f.image)), c.cap);
    EXPECT_TRUE(encode(f.image).fits);
  }
  // Capped at what it would pick anyway, a fit does not change.
  Fitted free = fit(shapes);
  ASSERT_EQ(free.status, 0);
  Fitted capped = fit(shapes, free.result.palette_size);
  ASSERT_EQ(capped.status, 0);
  EXPECT_EQ(bytes_of(capped.image), bytes_of(free.image));
}

// A palette colour is the device colour nearest its pixels' mean; a mean
// half-way between two levels takes the lower one.
TEST(FitStartupImage, APaletteColourHalfWayBetweenLevelsTakesTheLower) {
  struct Case {
    const char* name;
    int32_t other_columns;          // of 800 in the colour (red, green, blue), the rest black
    std::array<uint8_t, 3> colour;
    std::array<uint8_t, 3> palette;  // the one colour of the result
  } cases[] = {
      {"red and blue half-way between 0 and 8", 400, {8, 0, 8}, {0, 0, 0}},
      {"green half-way between 0 and 4", 400, {0, 4, 0}, {0, 0, 0}},
      {"nearer the upper level", 600, {8, 0, 8}, {8, 0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage picture = pictures::blank();
    for (int32_t r = 0; r < picture.height; ++r) {
      for (int32_t col = 0; col < c.other_columns; ++col) {
        pictures::set(picture, r, col, c.colour[0], c.colour[1], c.colour[2]);
      }
    }
    Fitted f = fit(picture, 1);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.result.colors, 1);
    const uint8_t* p = f.image.pixels.get();
    EXPECT_EQ((std::array<uint8_t, 3>{p[2], p[1], p[0]}), c.palette);
  }
}

TEST(FitStartupImage, SameInputSameOutput) {
  const DecodedImage pictures_[] = {pictures::photo(41, 8), pictures::noise(42)};
  for (const DecodedImage& p : pictures_) {
    Fitted a = fit(p), b = fit(pictures::copy(p));
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(bytes_of(a.image), bytes_of(b.image));
    EXPECT_EQ(a.result.palette_size, b.result.palette_size);
    EXPECT_EQ(a.result.merge_length, b.result.merge_length);
  }
}

TEST(FitStartupImage, BadArgumentsLeaveTheDestinationsUntouched) {
  const DecodedImage picture = pictures::flat_blocks(51);
  DecodedImage empty;
  struct Case {
    const char* name;
    const DecodedImage& picture;
    int32_t cap;
  } cases[] = {
      {"negative cap", picture, -1},
      {"cap over every word", picture, FIT_MAX_COLORS + 1},
      {"no pixels", empty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage out;
    out.width = 77;
    FitResult result;
    result.words = 1234;
    FitOptions options;
    options.max_colors = c.cap;
    EXPECT_EQ(fit_startup_image(c.picture, options, &out, &result), FIT_ERR_ARGUMENT);
    EXPECT_EQ(out.width, 77);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(result.words, 1234);
  }
  DecodedImage out;
  out.width = 77;
  EXPECT_EQ(reduce_picture(picture, 0, 0, &out), FIT_ERR_ARGUMENT);
  EXPECT_EQ(reduce_picture(picture, FIT_MAX_COLORS + 1, 0, &out), FIT_ERR_ARGUMENT);
  EXPECT_EQ(out.width, 77);
}

}  // namespace

namespace {

// SSIM is 1 for equal pictures, falls as noise grows, and sees structure
// that PSNR does not: a uniform brightness shift keeps it high.
TEST(PictureSsim, OrdersDistortionsAsExpected) {
  const DecodedImage picture = pictures::shapes(61);
  EXPECT_NEAR(picture_ssim(picture, pictures::copy(picture)), 1.0, 1e-6);
  double last = 1.0;
  for (int amplitude : {2, 8, 32}) {
    DecodedImage noisy = pictures::copy(picture);
    pictures::Rng rng(static_cast<uint64_t>(amplitude));
    for (size_t i = 0; i < 3 * pixel_count(noisy); ++i) {
      noisy.pixels[i] = pictures::clamp_byte(noisy.pixels[i] + rng.below(2 * amplitude + 1) - amplitude);
    }
    const double s = picture_ssim(picture, noisy);
    EXPECT_LT(s, last) << "amplitude " << amplitude;
    last = s;
  }
  DecodedImage shifted = pictures::copy(picture);
  for (size_t i = 0; i < 3 * pixel_count(shifted); ++i) {
    shifted.pixels[i] = pictures::clamp_byte(shifted.pixels[i] * 0.9 + 10);
  }
  EXPECT_GT(picture_ssim(picture, shifted), 0.95);
}

}  // namespace

namespace {

// SSIM with every map held whole: the maps x, y, x^2, y^2, xy, each
// filtered with the 11-tap Gaussian (sigma 1.5, edges repeated) along rows,
// then along columns, in the same float order as the library; the luma
// taken less each picture's mean luma over every 4th row and 8th column.
double whole_picture_ssim(const DecodedImage& a, const DecodedImage& b) {
  const int32_t w = a.width, h = a.height;
  const size_t n = static_cast<size_t>(w) * h;
  auto luma = [](const uint8_t* p) { return 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]; };
  double sum_a = 0, sum_b = 0;
  size_t samples = 0;
  for (int32_t r = 0; r < h; r += 4) {
    for (int32_t c = 0; c < w; c += 8, ++samples) {
      sum_a += luma(a.pixels.get() + 3 * (static_cast<size_t>(r) * w + c));
      sum_b += luma(b.pixels.get() + 3 * (static_cast<size_t>(r) * w + c));
    }
  }
  const float mean_a = static_cast<float>(sum_a / samples), mean_b = static_cast<float>(sum_b / samples);
  std::vector<std::vector<float>> maps(5, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) {
    const float x = luma(a.pixels.get() + 3 * i) - mean_a;
    const float y = luma(b.pixels.get() + 3 * i) - mean_b;
    maps[0][i] = x, maps[1][i] = y, maps[2][i] = x * x, maps[3][i] = y * y, maps[4][i] = x * y;
  }
  float weights[11];
  float total = 0;
  for (int k = -5; k <= 5; ++k) total += weights[k + 5] = std::exp(-static_cast<float>(k * k) / (2 * 1.5f * 1.5f));
  for (float& v : weights) v /= total;
  for (std::vector<float>& map : maps) {
    std::vector<float> rows(n), columns(n, 0.0f);
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t c = 0; c < w; ++c) {
        float sum = 0;
        for (int k = -5; k <= 5; ++k) sum += weights[k + 5] * map[r * w + std::clamp(c + k, 0, w - 1)];
        rows[r * w + c] = sum;
      }
    }
    for (int32_t r = 0; r < h; ++r) {
      for (int k = -5; k <= 5; ++k) {
        for (int32_t c = 0; c < w; ++c) {
          columns[r * w + c] += weights[k + 5] * rows[std::clamp(r + k, 0, h - 1) * w + c];
        }
      }
    }
    map = columns;
  }
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = maps[0][i], dy = maps[1][i];
    const double vx = maps[2][i] - dx * dx, vy = maps[3][i] - dy * dy, cxy = maps[4][i] - dx * dy;
    const double mx = dx + mean_a, my = dy + mean_b;
    sum += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
  }
  return sum / static_cast<double>(n);
}

// picture_ssim holds only the rows its column filter reads; the figure is
// the whole-picture one to the last bit, also where the picture is shorter
// or narrower than the filter and the edge rows are repeated.
TEST(PictureSsim, EqualsTheWholePictureFigureAtEverySize) {
  const std::array<std::array<int32_t, 2>, 7> sizes = {
      {{1, 1}, {7, 3}, {3, 16}, {16, 11}, {9, 12}, {40, 23}, {13, 10}}};
  pictures::Rng rng(16);
  for (const auto& [width, height] : sizes) {
    DecodedImage a = pictures::blank(width, height), b = pictures::blank(width, height);
    for (size_t i = 0; i < 3 * pixel_count(a); ++i) {
      a.pixels[i] = static_cast<uint8_t>(rng.next() >> 24);
      b.pixels[i] = pictures::clamp_byte(a.pixels[i] + rng.below(41) - 20.0);
    }
    EXPECT_EQ(picture_ssim(a, b), whole_picture_ssim(a, b)) << width << " x " << height;
  }
}

// Two flat pictures differ in their means alone: the SSIM is the luminance
// term, (2 mx my + C1) / (mx^2 + my^2 + C1), never above 1, and exactly 1
// for one colour. E[x^2] - E[x]^2 taken of whole luma values in float once
// gave 1.0002 for grey 200 against the device's (198, 199, 198).
TEST(PictureSsim, FlatPicturesAreTheirMeansAndNeverAboveOne) {
  struct Case {
    uint32_t a, b;  // 0xRRGGBB
  } cases[] = {{0xC8C8C8, 0xC6C7C6}, {0xC8C8C8, 0xC8C8C8}, {0xFFFFFF, 0xFFFFFF},
               {0xFFFFFF, 0xF8FCF8}, {0x000000, 0x080808}, {0x3A7FD0, 0x397DCE}};
  const double c1 = (0.01 * 255) * (0.01 * 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " against " << c.b);
    const auto flat = [](uint32_t rgb) {
      DecodedImage image = pictures::blank(800, 600);
      for (int32_t r = 0; r < 600; ++r) {
        for (int32_t col = 0; col < 800; ++col) {
          pictures::set(image, r, col, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
      }
      return image;
    };
    const DecodedImage a = flat(c.a), b = flat(c.b);
    const auto luma = [](uint32_t rgb) {
      return 0.299f * (rgb >> 16) + 0.587f * ((rgb >> 8) & 0xFF) + 0.114f * (rgb & 0xFF);
    };
    const double mx = luma(c.a), my = luma(c.b);
    const double ssim = picture_ssim(a, b);
    EXPECT_LE(ssim, 1.0);
    EXPECT_NEAR(ssim, (2 * mx * my + c1) / (mx * mx + my * my + c1), 1e-9);
    if (c.a == c.b) {
      EXPECT_EQ(ssim, 1.0);
    }
  }
}

}  // namespace
