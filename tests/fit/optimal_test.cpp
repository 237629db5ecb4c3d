// SPDX-License-Identifier: MIT
// The optimal coder: its row coder against an exhaustive search, and the
// picture coder's budget, word counts, determinism and nearest colours,
// checked through the encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fit/fit.h"
#include "fit/optimal.h"
#include "fit/place.h"
#include "support/pictures.h"
#include "screen/startup_image.h"

namespace {

size_t pixel_count(const DecodedImage& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

std::vector<uint8_t> bytes_of(const DecodedImage& image) {
  return std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + 3 * pixel_count(image));
}

uint8_t widen(unsigned field, int bits) {
  return static_cast<uint8_t>((field << (8 - bits)) | (field >> (2 * bits - 8)));
}

// Squared error of every device colour against a run of pixels, by channel:
// blue[32], green[64], red[32]. Any word's error is the sum of its fields'.
struct ChannelErrors {
  double blue[32], green[64], red[32];
};

ChannelErrors channel_errors(const float* pixels, int32_t n) {
  ChannelErrors e{};
  for (int32_t p = 0; p < n; ++p) {
    const float* q = pixels + 3 * p;
    for (unsigned k = 0; k < 32; ++k) {
      e.blue[k] += (q[0] - widen(k, 5)) * (q[0] - widen(k, 5));
      e.red[k] += (q[2] - widen(k, 5)) * (q[2] - widen(k, 5));
    }
    for (unsigned k = 0; k < 64; ++k) e.green[k] += (q[1] - widen(k, 6)) * (q[1] - widen(k, 6));
  }
  return e;
}

// The least error of any word that is not a marker (low byte 0xCD), by
// trying all 65,536.
double best_error(const float* pixels, int32_t n) {
  const ChannelErrors e = channel_errors(pixels, n);
  double best = INFINITY;
  for (uint32_t w = 0; w < 65536; ++w) {
    if ((w & 0xFF) == RUN_MARKER) continue;
    best = std::min(best, e.red[w >> 11] + e.green[(w >> 5) & 0x3F] + e.blue[w & 0x1F]);
  }
  return best;
}

// The least distortion + lambda * words over every segmentation of the row.
double brute_force_cost(const std::vector<float>& row, double lambda, int32_t max_run) {
  const int32_t n = static_cast<int32_t>(row.size() / 3);
  std::vector<std::vector<double>> seg(static_cast<size_t>(n), std::vector<double>(n + 1, 0));
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j <= n; ++j) seg[i][j] = best_error(&row[3 * i], j - i);
  }
  double best = INFINITY;
  for (uint32_t cuts = 0; cuts < (1u << (n - 1)); ++cuts) {  // bit b: a cut after pixel b
    double cost = 0;
    int32_t start = 0;
    for (int32_t end = 1; end <= n && cost < best; ++end) {
      if (end < n && !(cuts >> (end - 1) & 1)) continue;
      const int32_t length = end - start;
      if (length > max_run) {
        cost = INFINITY;
      } else {
        cost += seg[start][end] + lambda * (length == 1 ? 1 : 2);
      }
      start = end;
    }
    best = std::min(best, cost);
  }
  return best;
}

// What the device shows of a row of words, and its error against the target.
double code_error(const std::vector<float>& row, const std::vector<uint16_t>& words) {
  double error = 0;
  for (size_t p = 0; p < words.size(); ++p) {
    uint8_t shown[3];
    from_rgb565(words[p], shown);
    for (int k = 0; k < 3; ++k) error += (row[3 * p + k] - shown[k]) * (row[3 * p + k] - shown[k]);
  }
  return error;
}

// The encoder's words for a row of RGB565 words, through a one-row picture.
int32_t encoder_words(const std::vector<uint16_t>& words) {
  DecodedImage image = pictures::blank(static_cast<int32_t>(words.size()), 1);
  for (size_t p = 0; p < words.size(); ++p) from_rgb565(words[p], &image.pixels[3 * p]);
  std::vector<uint16_t> out(words.size());
  const EncodeResult r = encode_startup_image(image, out.data());
  EXPECT_FALSE(r.colors_changed);
  return r.count;
}

// Rows of n pixels: random bytes, near-flat stretches, and pixels around
// the colour (R, 56, 107) whose word 0x..CD is a marker.
std::vector<float> random_row(pictures::Rng& rng, int32_t n, int kind) {
  std::vector<float> row(3 * static_cast<size_t>(n));
  const float base[3] = {107, 56, float(rng.below(256))};
  for (int32_t p = 0; p < n; ++p) {
    for (int k = 0; k < 3; ++k) {
      float v = 0;
      if (kind == 0) v = float(rng.below(256));
      if (kind == 1) v = float(40 + 60 * k + (p < n / 2 ? 0 : 30) + rng.below(5));
      if (kind == 2) v = base[k] + float(rng.below(9)) - 4 + 0.25f * float(rng.below(4));
      row[3 * p + k] = v;
    }
  }
  return row;
}

TEST(RowCoder, CostIsTheExhaustiveOptimum) {
  RowScratch scratch;
  ASSERT_EQ(row_scratch_init(16, &scratch), 0);
  pictures::Rng rng(3);
  int cd_rows = 0;
  for (int32_t n : {1, 2, 3, 5, 8, 10}) {
    for (int kind = 0; kind < 3; ++kind) {
      for (double lambda : {0.5, 40.0, 900.0, 1e6}) {
        for (int32_t max_run : {2, 3, MAX_RUN}) {
          SCOPED_TRACE("n " + std::to_string(n) + " kind " + std::to_string(kind) + " lambda " +
                       std::to_string(lambda) + " max_run " + std::to_string(max_run));
          const std::vector<float> row = random_row(rng, n, kind);
          std::vector<uint16_t> words(static_cast<size_t>(n));
          const RowCode code = code_row(row.data(), n, lambda, max_run, &scratch, words.data());
          const double expected = brute_force_cost(row, lambda, max_run);
          EXPECT_NEAR(code.distortion + lambda * code.words, expected, 1e-6 * (1 + expected));
          // What it reports is what its words do.
          EXPECT_NEAR(code.distortion, code_error(row, words), 1e-6 * (1 + code.distortion));
          // (The encoder knows no shorter limit.)
          if (max_run == MAX_RUN) {
            EXPECT_EQ(code.words, encoder_words(words));
          }
          for (int32_t p = 0; p < n; ++p) EXPECT_NE(words[p] & 0xFF, RUN_MARKER);
          if (kind == 2) ++cd_rows;
        }
      }
    }
  }
  EXPECT_GT(cd_rows, 0);
}

// Flat rows of one device colour, priced so that only the fewest words
// matter: MAX_RUN pixels take one run, one more pixel a literal beside it.
TEST(RowCoder, RunsStopAtTheLongestTheDeviceReads) {
  struct Case {
    int32_t length;
    int32_t words;
  } cases[] = {{2, 2}, {203, 2}, {204, 2}, {205, 3}, {206, 4}, {408, 4}, {409, 5}, {800, 8}};
  RowScratch scratch;
  ASSERT_EQ(row_scratch_init(800, &scratch), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    for (const float colour : {0.0f, 255.0f}) {  // levels of every field
      std::vector<float> row(3 * static_cast<size_t>(c.length), colour);
      std::vector<uint16_t> words(static_cast<size_t>(c.length));
      const RowCode code = code_row(row.data(), c.length, 1e9, MAX_RUN, &scratch, words.data());
      EXPECT_EQ(code.words, c.words);
      EXPECT_EQ(code.distortion, 0);
      EXPECT_EQ(encoder_words(words), c.words);
    }
  }
}

TEST(RowCoder, AHigherPriceNeverBuysMoreWords) {
  RowScratch scratch;
  ASSERT_EQ(row_scratch_init(800, &scratch), 0);
  const DecodedImage photo = pictures::photo(5, 12);
  const DecodedImage shapes = pictures::shapes(6);
  for (const DecodedImage* picture : {&photo, &shapes}) {
    for (int32_t r : {0, 123, 599}) {
      std::vector<float> row(3 * 800);
      const uint8_t* source = picture->pixels.get() + 3 * 800 * static_cast<size_t>(r);
      for (size_t i = 0; i < row.size(); ++i) row[i] = source[i];
      std::vector<uint16_t> words(800);
      int32_t last_words = 801;
      double last_distortion = -1;
      for (double lambda = 0.25; lambda < 1e7; lambda *= 1.7) {
        const RowCode code = code_row(row.data(), 800, lambda, MAX_RUN, &scratch, words.data());
        EXPECT_LE(code.words, last_words) << "lambda " << lambda;
        EXPECT_GE(code.distortion, last_distortion - 1e-6) << "lambda " << lambda;
        last_words = code.words;
        last_distortion = code.distortion;
      }
      EXPECT_EQ(last_words, 8);  // four runs of at most 204
    }
  }
}

struct Coded {
  int status;
  DecodedImage image;
  OptimalResult result;
};

Coded code(const DecodedImage& image, bool feedback, int32_t threads,
           int32_t budget = MAX_ENCODED_WORDS) {
  Coded c;
  OptimalOptions options;
  options.feedback = feedback;
  options.threads = threads;
  options.budget = budget;
  c.status = fit_optimal(image, options, &c.image, &c.result);
  return c;
}

int32_t encode_count(const DecodedImage& image, bool* colors_changed) {
  std::vector<uint16_t> words(pixel_count(image));
  const EncodeResult r = encode_startup_image(image, words.data());
  *colors_changed = r.colors_changed;
  return r.count;
}

// Whether every pixel of `coded` (a sample of them past the first 4,000:
// the exhaustive search is slow) has the least error any non-marker word
// has for the pixel of `source`: then no budget can buy a closer picture.
bool every_pixel_at_its_least_error(const DecodedImage& source, const DecodedImage& coded) {
  for (size_t i = 0; i < pixel_count(source); ++i) {
    const float p[3] = {float(source.pixels[3 * i]), float(source.pixels[3 * i + 1]),
                        float(source.pixels[3 * i + 2])};
    double got = 0;
    for (int k = 0; k < 3; ++k) got += (p[k] - coded.pixels[3 * i + k]) * (p[k] - coded.pixels[3 * i + k]);
    if (got != best_error(p, 1)) return false;
    if (i > 4000) i += 97;
  }
  return true;
}

// A picture of 5 x 3 pixels (blue, green, red, top row first) enlarged to
// the screen: smooth gradients everywhere, on which the feedback's words
// fall far more slowly with the price than the plain code's, so the
// search's first passes all land over the budget.
DecodedImage enlarged_tiny_picture() {
  const uint8_t bgr[3][5][3] = {
      {{0x01, 0x80, 0x10}, {0x11, 0x81, 0x10}, {0x21, 0x82, 0x10}, {0x31, 0x83, 0x10}, {0x41, 0x84, 0x00}},
      {{0x01, 0x83, 0x20}, {0x11, 0x84, 0x20}, {0x21, 0x85, 0x20}, {0x31, 0x01, 0x00}, {0x41, 0x87, 0x20}},
      {{0x01, 0x86, 0x30}, {0x11, 0x87, 0x30}, {0x21, 0x88, 0x30}, {0x31, 0x89, 0x30}, {0x41, 0x8a, 0x30}},
  };
  RgbaImage tiny;
  tiny.width = 5;
  tiny.height = 3;
  tiny.pixels = allocate_zeroed<uint8_t>(4 * 5 * 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) {
      uint8_t* p = tiny.pixels.get() + 4 * (5 * r + c);
      p[0] = bgr[r][c][2];
      p[1] = bgr[r][c][1];
      p[2] = bgr[r][c][0];
      p[3] = 255;
    }
  }
  DecodedImage screen;
  EXPECT_EQ(place_picture(tiny, Placement{}, &screen), 0);
  return screen;
}

// Pictures too large as they are come out within the budget, nearly all of
// it used, and the words the coder counts are the encoder's.
TEST(OptimalCoder, FillsTheBudgetWithoutPassingIt) {
  struct Case {
    const char* name;
    DecodedImage picture;
    int32_t budget;
  } cases[] = {
      {"photograph, light noise", pictures::photo(11, 3), MAX_ENCODED_WORDS},
      {"photograph, heavy noise", pictures::photo(12, 20), MAX_ENCODED_WORDS},
      {"antialiased shapes", pictures::shapes(13), MAX_ENCODED_WORDS},
      {"pure noise", pictures::noise(14), MAX_ENCODED_WORDS},
      {"antialiased shapes, a small budget", pictures::shapes(15), 9000},
      {"a tiny picture enlarged to the screen", enlarged_tiny_picture(), MAX_ENCODED_WORDS},
  };
  for (const Case& c : cases) {
    for (bool feedback : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (feedback ? ", feedback" : ", plain"));
      Coded f = code(c.picture, feedback, 4, c.budget);
      ASSERT_EQ(f.status, 0);
      ASSERT_FALSE(f.result.fitted_as_it_was);
      bool changed = true;
      EXPECT_EQ(f.result.words, encode_count(f.image, &changed));
      EXPECT_FALSE(changed);
      EXPECT_LE(f.result.words, c.budget);
      // Nearly all of it used, unless nothing is left to buy: a picture whose
      // nearest colours do not fit as the encoder codes them can still fit at
      // the same least error, where pixels lie half-way between two colours
      // and the coder takes the side that joins a run.
      if (f.result.words < c.budget - c.budget / 100) {
        EXPECT_TRUE(every_pixel_at_its_least_error(c.picture, f.image))
            << f.result.words << " words of " << c.budget;
      }
    }
  }
}

// What the feedback is for: a flat colour between two device levels, over
// rows the coder must code with feedback (the picture does not fit as it
// is: noise below), comes out as rows of the two levels in turn, so that
// every column's mean is near the colour, not one level everywhere. The
// error passed down is the same all along a row, so each row is one colour
// from end to end.
TEST(OptimalCoder, FeedbackBringsAFlatColourBetweenLevelsToItsMean) {
  constexpr int32_t FLAT_ROWS = 12 * FEEDBACK_BAND_ROWS;
  const double target[3] = {13, 11, 13};  // blue, green, red: levels 8 and 16, 8 and 12
  DecodedImage picture = pictures::noise(61);
  for (int32_t r = 0; r < FLAT_ROWS; ++r) {
    for (int32_t c = 0; c < picture.width; ++c) pictures::set(picture, r, c, target[2], target[1], target[0]);
  }
  Coded f = code(picture, true, 4);
  ASSERT_EQ(f.status, 0);
  ASSERT_FALSE(f.result.fitted_as_it_was);
  std::vector<double> sum(3 * static_cast<size_t>(picture.width), 0.0);
  int rows_not_one_colour = 0, rows_unlike_the_first = 0;
  for (int32_t r = 0; r < FLAT_ROWS; ++r) {
    const uint8_t* row = f.image.pixels.get() + 3 * static_cast<size_t>(r) * picture.width;
    for (int32_t c = 0; c < picture.width; ++c) {
      for (int k = 0; k < 3; ++k) sum[3 * c + k] += row[3 * c + k];
    }
    rows_not_one_colour += !std::equal(row, row + 3, row + 3 * (picture.width - 1)) ||
                           !std::equal(row, row + 3, row + 3 * (picture.width / 2));
    rows_unlike_the_first += !std::equal(row, row + 3, f.image.pixels.get());
  }
  EXPECT_EQ(rows_not_one_colour, 0);
  EXPECT_GT(rows_unlike_the_first, FLAT_ROWS / 4) << "the rows do not alternate";
  double worst = 0;
  for (int32_t c = 0; c < picture.width; ++c) {
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(sum[3 * c + k] / FLAT_ROWS - target[k]));
  }
  EXPECT_LT(worst, 1.0) << "a column's mean is off the colour";
}

// The field of `bits` bits whose device level is nearest a mean; of two
// equally near (the mean at their midpoint), the smaller.
int nearest_field(double mean, int bits) {
  int best = 0;
  for (int k = 1; k < (1 << bits); ++k) {
    if (std::abs(widen(k, bits) - mean) < std::abs(widen(best, bits) - mean)) best = k;
  }
  return best;
}

// A small model of the feedback on a picture whose rows are each one colour
// (blue, green, red a row): each row shows the device colour nearest its
// target, the picture's row plus what the row above passes down; that is its
// error (target less shown), its luma times the strength and the rest times
// the chroma strength, held within the limit, the same at every column. A
// band's first row takes the error of the plain code of the row above it
// (the row itself, at its nearest colour), the first band none. The colour
// shown on each row.
std::vector<std::array<uint8_t, 3>> feedback_model(const std::vector<std::array<float, 3>>& rows,
                                                   const FeedbackTuning& t) {
  auto passed_down = [&t](const float e[3]) {
    const double luma = 0.114 * e[0] + 0.587 * e[1] + 0.299 * e[2];
    std::array<float, 3> f;
    for (int k = 0; k < 3; ++k) {
      f[k] = std::clamp(static_cast<float>(t.strength * luma + t.chroma_strength * (e[k] - luma)),
                        -t.limit, t.limit);
    }
    return f;
  };
  auto shown_for = [](const float target[3]) {
    return std::array<uint8_t, 3>{widen(nearest_field(target[0], 5), 5),
                                  widen(nearest_field(target[1], 6), 6),
                                  widen(nearest_field(target[2], 5), 5)};
  };
  std::vector<std::array<uint8_t, 3>> shown;
  std::array<float, 3> feedback{};
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r % FEEDBACK_BAND_ROWS == 0) {
      feedback = {};
      if (r > 0) {
        const std::array<uint8_t, 3> plain = shown_for(rows[r - 1].data());
        const float e[3] = {rows[r - 1][0] - plain[0], rows[r - 1][1] - plain[1], rows[r - 1][2] - plain[2]};
        feedback = passed_down(e);
      }
    }
    const float target[3] = {rows[r][0] + feedback[0], rows[r][1] + feedback[1], rows[r][2] + feedback[2]};
    shown.push_back(shown_for(target));
    const float e[3] = {target[0] - shown.back()[0], target[1] - shown.back()[1], target[2] - shown.back()[2]};
    feedback = passed_down(e);
  }
  return shown;
}

// Two bands of rows, each row one colour, a gradient steep across the
// bands' border, above rows of noise that make the coder search: the two
// bands come out as the model says. A narrow picture, so that the columns
// near the row's ends, where the error is averaged over fewer pixels, weigh
// in every row.
TEST(OptimalCoder, FeedbackOfTwoBandsFollowsTheModel) {
  constexpr int32_t WIDTH = 8, BANDED = 2 * FEEDBACK_BAND_ROWS;
  DecodedImage picture = pictures::blank(WIDTH, 2 * BANDED);
  pictures::Rng rng(71);
  std::vector<std::array<float, 3>> rows;
  for (int32_t r = 0; r < picture.height; ++r) {
    const std::array<float, 3> bgr = {std::round(10 + 0.9f * r), std::round(30 + 1.3f * r),
                                      std::round(20 + 1.7f * r)};
    if (r < BANDED) rows.push_back(bgr);
    for (int32_t c = 0; c < WIDTH; ++c) {
      if (r < BANDED) {
        pictures::set(picture, r, c, bgr[2], bgr[1], bgr[0]);
      } else {
        pictures::set(picture, r, c, rng.below(256), rng.below(256), rng.below(256));
      }
    }
  }
  const int32_t fewest = 2 * picture.height;  // one run a row
  bool changed;
  ASSERT_GT(encode_count(picture, &changed), fewest + 100);
  Coded f = code(picture, true, 2, fewest + 100);
  ASSERT_EQ(f.status, 0);
  ASSERT_FALSE(f.result.fitted_as_it_was);
  const std::vector<std::array<uint8_t, 3>> model = feedback_model(rows, OptimalOptions{}.tuning);
  int differing = 0;
  for (int32_t r = 0; r < BANDED; ++r) {
    for (int32_t c = 0; c < WIDTH; ++c) {
      const uint8_t* p = f.image.pixels.get() + 3 * (static_cast<size_t>(r) * WIDTH + c);
      if (!std::equal(p, p + 3, model[static_cast<size_t>(r)].begin()) && differing++ == 0) {
        ADD_FAILURE() << "row " << r << " column " << c << ": " << int(p[0]) << " " << int(p[1]) << " "
                      << int(p[2]) << ", the model shows " << int(model[r][0]) << " "
                      << int(model[r][1]) << " " << int(model[r][2]);
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// A picture of device colours whose every row is one run-coded ground but
// for bright dots placed where a run may end (columns 0, 205, 410, 615,
// 799), so that each dot coded on its own costs exactly one word more and
// saves the same error wherever it is: the rows' codes change all at one
// price, a step of as many words as the row has dots. `dots(row)` gives a
// row's dots and whether they are the stronger kind (a green part more,
// which saves a little more error a word).
using DotsOfRow = std::function<std::pair<int, bool>(int32_t row)>;
constexpr int32_t DOT_COLUMNS[] = {0, 205, 410, 615, 799};
constexpr uint8_t GROUND = 33;  // a level of every field (green's is 32)

DecodedImage dotted_picture(const DotsOfRow& dots) {
  DecodedImage picture = pictures::blank();
  for (int32_t r = 0; r < picture.height; ++r) {
    for (int32_t c = 0; c < picture.width; ++c) pictures::set(picture, r, c, GROUND, GROUND - 1, GROUND);
    const auto [count, strong] = dots(r);
    for (int k = 0; k < count; ++k) {
      pictures::set(picture, r, DOT_COLUMNS[k], GROUND + 150, GROUND - 1 + (strong ? 3 : 0), GROUND);
    }
  }
  return picture;
}

// Whether a row's dots show: coded on their own, they keep their red.
bool dots_show(const DecodedImage& coded, int32_t row) {
  return pictures::at(const_cast<DecodedImage&>(coded), row, 0)[2] > 100;
}

// What the price search leaves of the budget is spent with the codes of the
// price below it, best gain first, skipping a step that does not fit for
// smaller ones after it: here all steps gain alike, rows of 5 dots first,
// rows of 1 after, and the budget allows all but a few.
TEST(OptimalCoder, BudgetFillTakesEveryStepThatFits) {
  const DecodedImage picture = dotted_picture([](int32_t r) {
    return std::pair<int, bool>{r < 20 ? 5 : r < 60 ? 1 : 0, false};
  });
  const int32_t ground = 8 * picture.height, budget = ground + 97;  // the dots take 140
  Coded f = code(picture, false, 2, budget);
  ASSERT_EQ(f.status, 0);
  ASSERT_FALSE(f.result.fitted_as_it_was);
  EXPECT_LE(f.result.words, budget);
  const int32_t left = budget - f.result.words;
  int32_t taken = 0;
  for (int32_t r = 0; r < 60; ++r) {
    const int32_t step = r < 20 ? 5 : 1;
    if (dots_show(f.image, r)) {
      taken += step;
    } else {
      EXPECT_GT(step, left) << "row " << r << ": a step of " << step << " words not taken, " << left
                            << " left";
    }
  }
  EXPECT_EQ(f.result.words, ground + taken);
}

// The steps are taken best gain first: with feedback, whole bands, here
// each with one row of 5 dots, the stronger dots in every other band; the
// budget allows all the stronger bands and some of the others.
TEST(OptimalCoder, BudgetFillTakesTheBestGainsFirst) {
  constexpr int32_t DOT_ROW = FEEDBACK_BAND_ROWS / 2;  // in each band
  auto band_of = [](int32_t r) { return r / FEEDBACK_BAND_ROWS; };
  const DecodedImage picture = dotted_picture([&](int32_t r) {
    return std::pair<int, bool>{r % FEEDBACK_BAND_ROWS == DOT_ROW ? 5 : 0, band_of(r) % 2 == 0};
  });
  const int32_t bands = picture.height / FEEDBACK_BAND_ROWS;
  const int32_t ground = 8 * picture.height, budget = ground + 90;  // the dots take 125
  Coded f = code(picture, true, 2, budget);
  ASSERT_EQ(f.status, 0);
  ASSERT_FALSE(f.result.fitted_as_it_was);
  EXPECT_LE(f.result.words, budget);
  int strong_left_out = 0, weak_taken = 0;
  for (int32_t b = 0; b < bands; ++b) {
    const bool shows = dots_show(f.image, b * FEEDBACK_BAND_ROWS + DOT_ROW);
    if (b % 2 == 0) strong_left_out += !shows;
    if (b % 2 == 1) weak_taken += shows;
  }
  EXPECT_FALSE(strong_left_out > 0 && weak_taken > 0)
      << strong_left_out << " bands of stronger dots left out, " << weak_taken
      << " of weaker ones taken";
}

// The feedback makes the plain optimum's error smoother, never much larger.
TEST(OptimalCoder, FeedbackCostsLittleSquaredError) {
  const DecodedImage picture = pictures::photo(21, 6);
  Coded plain = code(picture, false, 4), fed = code(picture, true, 4);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(fed.status, 0);
  const double p = picture_psnr(picture, plain.image), q = picture_psnr(picture, fed.image);
  EXPECT_LE(q, p + 0.05);
  EXPECT_GE(q, p - 0.5);
}

TEST(OptimalCoder, SameResultForAnyThreadCount) {
  const DecodedImage picture = pictures::photo(31, 10);
  for (bool feedback : {false, true}) {
    SCOPED_TRACE(feedback ? "feedback" : "plain");
    Coded one = code(picture, feedback, 1);
    ASSERT_EQ(one.status, 0);
    for (int32_t threads : {2, 7}) {
      Coded more = code(pictures::copy(picture), feedback, threads);
      ASSERT_EQ(more.status, 0);
      EXPECT_EQ(bytes_of(more.image), bytes_of(one.image)) << threads << " threads";
      EXPECT_EQ(more.result.words, one.result.words);
      EXPECT_EQ(more.result.lambda, one.result.lambda);
    }
  }
  // A short picture under a small budget: the probe's bands of fed rows lie
  // close together there, and each worker codes its own.
  DecodedImage strip = pictures::blank(pictures::WIDTH, 40);
  pictures::Rng rng(32);
  for (size_t i = 0; i < 3 * pixel_count(strip); ++i) strip.pixels[i] = static_cast<uint8_t>(rng.next() >> 24);
  Coded one = code(strip, true, 1, 1500);
  ASSERT_EQ(one.status, 0);
  ASSERT_FALSE(one.result.fitted_as_it_was);
  for (int32_t threads : {2, 7}) {
    Coded more = code(pictures::copy(strip), true, threads, 1500);
    ASSERT_EQ(more.status, 0);
    EXPECT_EQ(bytes_of(more.image), bytes_of(one.image)) << "40 rows, " << threads << " threads";
  }
}

// A picture whose nearest colours fit comes back at them: each pixel at the
// least error any non-marker word has for it.
TEST(OptimalCoder, PictureThatFitsKeepsItsNearestColours) {
  // Blocks, each pixel off a device colour by a little noise (so that
  // truncating would change it), one block nearest to 0xFFCD.
  DecodedImage picture = pictures::blank();
  pictures::Rng rng(41);
  for (int32_t r = 0; r < picture.height; ++r) {
    for (int32_t c = 0; c < picture.width; ++c) {
      const double jitter = rng.below(3) - 1.0;
      if (r >= 500 && c >= 20 && c < 220) pictures::set(picture, r, c, 0xFF, 0xFB, 0x6F);
      else if (c < 300) pictures::set(picture, r, c, 0xF7 + jitter, 0x82 + jitter, 0x10 - jitter);
      else pictures::set(picture, r, c, 0x42 + jitter, 0x7D - jitter, 0xAD + jitter);
    }
  }
  Coded f = code(picture, true, 2);
  ASSERT_EQ(f.status, 0);
  EXPECT_TRUE(f.result.fitted_as_it_was);
  bool changed = true;
  EXPECT_EQ(f.result.words, encode_count(f.image, &changed));
  EXPECT_FALSE(changed);
  size_t wrong = 0;
  for (size_t i = 0; i < pixel_count(picture); ++i) {
    const float p[3] = {float(picture.pixels[3 * i]), float(picture.pixels[3 * i + 1]),
                        float(picture.pixels[3 * i + 2])};
    double got = 0;
    for (int k = 0; k < 3; ++k) got += (p[k] - f.image.pixels[3 * i + k]) * (p[k] - f.image.pixels[3 * i + k]);
    if (got != best_error(p, 1) && wrong++ == 0) ADD_FAILURE() << "pixel " << i << ": error " << got;
    if (i > 4000) i += 97;  // a sample of the rest: the exhaustive search is slow
  }
  EXPECT_EQ(wrong, 0u);

  // Device colours come back unchanged.
  DecodedImage exact = pictures::blank();
  for (int32_t r = 0; r < exact.height; ++r) {
    for (int32_t c = 0; c < exact.width; ++c) pictures::set(exact, r, c, c < 400 ? 0xFF : 0, 0, r < 300 ? 0 : 0xFF);
  }
  Coded same = code(exact, true, 2);
  ASSERT_EQ(same.status, 0);
  EXPECT_EQ(bytes_of(same.image), bytes_of(exact));
}

// Device colours in rows of literals and runs, `literals` words of
// literals in all (alternating red and blue from the top row), the rest of
// every row green runs: 32,755 words for 28,237 literals, exactly the budget.
DecodedImage literals_then_runs(int32_t literals) {
  DecodedImage picture = pictures::blank();
  for (int32_t r = 0; r < picture.height; ++r) {
    for (int32_t c = 0; c < picture.width; ++c) {
      const bool literal = static_cast<int64_t>(r) * picture.width + c < literals;
      if (literal) {
        pictures::set(picture, r, c, c % 2 ? 0 : 0xFF, 0, c % 2 ? 0xFF : 0);
      } else {
        pictures::set(picture, r, c, 0, 0xFF, 0);
      }
    }
  }
  return picture;
}

// A picture whose nearest colours take exactly the budget comes back as it
// is, with the figures that say so; one word more, and it is coded to fit.
TEST(OptimalCoder, NearestColoursOfExactlyTheBudgetAreKept) {
  struct Case {
    int32_t literals;
    int32_t nearest_words;
    bool kept;
  } cases[] = {{28237, MAX_ENCODED_WORDS, true}, {28238, MAX_ENCODED_WORDS + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nearest_words);
    const DecodedImage picture = literals_then_runs(c.literals);
    bool changed = true;
    ASSERT_EQ(encode_count(picture, &changed), c.nearest_words);
    Coded f = code(picture, true, 2);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.result.fitted_as_it_was, c.kept);
    EXPECT_LE(f.result.words, MAX_ENCODED_WORDS);
    if (c.kept) {
      EXPECT_EQ(f.result.words, c.nearest_words);
      EXPECT_EQ(f.result.lambda, 0);
      EXPECT_EQ(bytes_of(f.image), bytes_of(picture));
    } else {
      EXPECT_GT(f.result.lambda, 0);
    }
  }
}

TEST(OptimalCoder, BadArgumentsLeaveTheDestinationsUntouched) {
  const DecodedImage empty;
  const DecodedImage picture = pictures::flat_blocks(51);
  struct Case {
    const char* name;
    const DecodedImage& picture;
    int32_t budget;
  } cases[] = {{"no pixels", empty, MAX_ENCODED_WORDS}, {"negative budget", picture, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimalOptions options;
    options.budget = c.budget;
    DecodedImage out;
    out.width = 77;
    OptimalResult result;
    result.words = 1234;
    EXPECT_EQ(fit_optimal(c.picture, options, &out, &result), FIT_ERR_ARGUMENT);
    EXPECT_EQ(out.width, 77);
    EXPECT_EQ(result.words, 1234);
  }
}

}  // namespace
