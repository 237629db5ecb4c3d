// SPDX-License-Identifier: MIT
// The row search's paths (scalar, SSE2, AVX2, SIMD128): each one this build
// and processor have, forced in turn, gives the scalar path's codes, costs
// and pictures, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fit/optimal.h"
#include "support/pictures.h"

namespace {

const RowPath PATHS[] = {RowPath::SSE2, RowPath::AVX2, RowPath::SIMD128};

const char* name_of(RowPath path) {
  switch (path) {
    case RowPath::SCALAR: return "scalar";
    case RowPath::SSE2: return "SSE2";
    case RowPath::AVX2: return "AVX2";
    case RowPath::SIMD128: return "SIMD128";
  }
  return "?";
}

// Puts back the path code_row would choose by itself.
struct PathGuard {
  RowPath was = row_path();
  ~PathGuard() { row_path_force(was); }
};

// Rows that exercise every branch of the search: random bytes (short
// segments), a gradient with grain (long runs, many live starts), real
// values off the device levels (a feedback row's target), pixels around
// the marker colour's blue level 107 and green 56, and values beyond 0..255.
std::vector<float> row_of(pictures::Rng& rng, int32_t n, int kind) {
  std::vector<float> row(3 * static_cast<size_t>(n));
  for (int32_t p = 0; p < n; ++p) {
    for (int k = 0; k < 3; ++k) {
      float v = 0;
      if (kind == 0) v = float(rng.below(256));
      if (kind == 1) v = float(30 + k * 50) + 0.2f * float(p) + float(rng.below(6));
      if (kind == 2) v = float(rng.below(25600)) / 100.0f;
      if (kind == 3) v = (k == 0 ? 107.0f : k == 1 ? 56.0f : 200.0f) + float(rng.below(7)) - 3;
      if (kind == 4) v = float(rng.below(400)) - 70;
      row[3 * static_cast<size_t>(p) + static_cast<size_t>(k)] = v;
    }
  }
  return row;
}

TEST(RowPaths, EveryPathCodesRowsAsTheScalarOne) {
  PathGuard guard;
  RowScratch scratch;
  ASSERT_EQ(row_scratch_init(800, &scratch), 0);
  int tried = 0;
  for (RowPath path : PATHS) {
    if (!row_path_available(path)) continue;
    ++tried;
    SCOPED_TRACE(name_of(path));
    pictures::Rng rng(11);
    for (int32_t n : {1, 2, 3, 7, 64, 800}) {
      for (int kind = 0; kind < 5; ++kind) {
        for (double lambda : {0.3, 25.0, 4000.0, 1e7}) {
          for (int32_t max_run : {2, 5, MAX_RUN}) {
            const std::vector<float> row = row_of(rng, n, kind);
            std::vector<uint16_t> scalar(static_cast<size_t>(n)), wide(static_cast<size_t>(n));
            ASSERT_TRUE(row_path_force(RowPath::SCALAR));
            const RowCode a = code_row(row.data(), n, lambda, max_run, &scratch, scalar.data());
            ASSERT_TRUE(row_path_force(path));
            const RowCode b = code_row(row.data(), n, lambda, max_run, &scratch, wide.data());
            SCOPED_TRACE(testing::Message() << "n " << n << " kind " << kind << " lambda "
                                            << lambda << " max_run " << max_run);
            ASSERT_EQ(wide, scalar);
            ASSERT_EQ(b.words, a.words);
            ASSERT_EQ(std::memcmp(&b.distortion, &a.distortion, sizeof a.distortion), 0);
          }
        }
      }
    }
  }
  // SSE2 on x86-64, SIMD128 in the page's build: one wide path at least.
  EXPECT_GE(tried, 1);
}

TEST(RowPaths, EveryPathFitsAPictureAsTheScalarOne) {
  PathGuard guard;
  const DecodedImage picture = pictures::photo(5, 12);
  OptimalOptions options;
  options.threads = 3;
  options.budget = MAX_ENCODED_WORDS / 8;
  ASSERT_TRUE(row_path_force(RowPath::SCALAR));
  DecodedImage scalar;
  OptimalResult a;
  ASSERT_EQ(fit_optimal(picture, options, &scalar, &a), 0);
  const size_t bytes = 3 * static_cast<size_t>(picture.width) * picture.height;
  for (RowPath path : PATHS) {
    if (!row_path_available(path)) continue;
    SCOPED_TRACE(name_of(path));
    ASSERT_TRUE(row_path_force(path));
    DecodedImage wide;
    OptimalResult b;
    ASSERT_EQ(fit_optimal(picture, options, &wide, &b), 0);
    EXPECT_EQ(b.words, a.words);
    EXPECT_EQ(b.lambda, a.lambda);
    EXPECT_EQ(std::memcmp(wide.pixels.get(), scalar.pixels.get(), bytes), 0);
  }
}

TEST(RowPaths, AnUnavailablePathIsRefused) {
  PathGuard guard;
  EXPECT_TRUE(row_path_available(RowPath::SCALAR));
  for (RowPath path : PATHS) {
    if (row_path_available(path)) continue;
    const RowPath before = row_path();
    EXPECT_FALSE(row_path_force(path)) << name_of(path);
    EXPECT_EQ(row_path(), before);
  }
}

}  // namespace
