// SPDX-License-Identifier: MIT
// The row coder's search (row_coder.h has the algorithm), for its paths:
// the scalar one (row_coder.cpp) and those that take several candidate
// starts at once (row_search_lanes.h: SSE2 and AVX2 on x86-64, SIMD128 in
// WebAssembly). Every path does the same operations on the same doubles in
// the same order (and the build contracts none into a fused multiply-add),
// so every path gives the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fit/levels.h"
#include "fit/row_coder.h"
#include "screen/startup_image.h"

namespace row_search {

// The nearest levels (levels.h) by mean index floor(2 m), for a mean m in
// [0, 255]: each half-unit interval [k / 2, (k + 1) / 2) has one nearest
// level within it; at its left end, a midpoint between two levels when k is
// their sum, levels.h takes the smaller. The dynamic programme's segment cost
// takes the interval's level: at a midpoint both levels cost the same, so
// only the colour written needs the rule (best_fields).
struct Levels {
  double level5[32];
  double level6[64];
  uint8_t nearest5[512];  // within the interval
  uint8_t nearest6[512];
  uint8_t at_point5[512];  // at its left end, m = k / 2 exactly
  uint8_t at_point6[512];
  // The same as levels, for the inner loop, and whether the field is one of
  // a marker colour (green & 7 == 6, blue == 13).
  double nearest_level5[512];
  double nearest_level6[512];
  uint8_t marker_green[512];
  uint8_t marker_blue[512];
  double twice_inverse[MAX_RUN + 1];  // 2 / n
};

constexpr Levels make_levels() {
  Levels t{};
  for (int k = 0; k < 32; ++k) t.level5[k] = level5(k);
  for (int k = 0; k < 64; ++k) t.level6[k] = level6(k);
  for (int idx = 0; idx < 512; ++idx) {
    const int best5 = nearest_field(idx / 2.0 + 0.25, 5);
    const int best6 = nearest_field(idx / 2.0 + 0.25, 6);
    t.nearest5[idx] = static_cast<uint8_t>(best5);
    t.nearest6[idx] = static_cast<uint8_t>(best6);
    t.at_point5[idx] = static_cast<uint8_t>(nearest_field(idx / 2.0, 5));
    t.at_point6[idx] = static_cast<uint8_t>(nearest_field(idx / 2.0, 6));
    t.nearest_level5[idx] = t.level5[best5];
    t.nearest_level6[idx] = t.level6[best6];
    t.marker_green[idx] = (best6 & 7) == 6;
    t.marker_blue[idx] = best5 == 13;
  }
  t.twice_inverse[0] = 0;
  for (int n = 1; n <= MAX_RUN; ++n) t.twice_inverse[n] = 2.0 / n;
  return t;
}

constexpr Levels LEVELS = make_levels();

// The helpers of the search have internal linkage: each file of a path
// gets its own copy, compiled for that path's instruction set. A shared
// copy could be the AVX2 file's, and a processor without AVX2 would run it.
// (Their own smaller and larger, as std::min and std::max, for the same
// reason.)
namespace {

inline double smaller(double a, double b) { return b < a ? b : a; }
inline double larger(double a, double b) { return a < b ? b : a; }

// The mean index floor(2 m) of a channel's sum over n pixels, given 2 / n.
inline int twice_mean_index(double sum, double twice_inverse) {
  return static_cast<int>(smaller(larger(sum * twice_inverse, 0.0), 510.0));
}

// The field nearest the mean of n pixels whose channel sum is `sum`, by the
// rule of levels.h. 2 sum / n is divided, not multiplied by 2 / n: it is then
// exactly an integer whenever the mean is a midpoint of integer sums.
inline int nearest_of_sum(double sum, int32_t n, const uint8_t* within, const uint8_t* at_point) {
  const double twice = smaller(larger(2 * sum / n, 0.0), 510.0);
  const int idx = static_cast<int>(twice);
  return twice == idx ? at_point[idx] : within[idx];
}

// n L^2 - 2 L s: a channel's error at level L beyond its sum of squares.
inline double channel_offset(double level, double sum, int32_t n) {
  return n * level * level - 2 * level * sum;
}

// The field values (blue, green, red) of the best word, and its offset.
// A word whose low byte is RUN_MARKER has green & 7 == 6 and blue == 13.
inline double best_fields(double sb, double sg, double sr, int32_t n, int* kb, int* kg,
                          int* kr) {
  int b = nearest_of_sum(sb, n, LEVELS.nearest5, LEVELS.at_point5);
  int g = nearest_of_sum(sg, n, LEVELS.nearest6, LEVELS.at_point6);
  const int r = nearest_of_sum(sr, n, LEVELS.nearest5, LEVELS.at_point5);
  double ob = channel_offset(LEVELS.level5[b], sb, n);
  double og = channel_offset(LEVELS.level6[g], sg, n);
  const double orr = channel_offset(LEVELS.level5[r], sr, n);
  if ((g & 7) == 6 && b == 13) {
    // Each neighbour keeps the other fields; ties go to the first listed.
    const double g_down = channel_offset(LEVELS.level6[g - 1], sg, n) - og;
    const double g_up = channel_offset(LEVELS.level6[g + 1], sg, n) - og;
    const double b_down = channel_offset(LEVELS.level5[12], sb, n) - ob;
    const double b_up = channel_offset(LEVELS.level5[14], sb, n) - ob;
    const double best = smaller(smaller(g_down, g_up), smaller(b_down, b_up));
    if (best == g_down) {
      g -= 1;
      og += g_down;
    } else if (best == g_up) {
      g += 1;
      og += g_up;
    } else if (best == b_down) {
      b = 12;
      ob += b_down;
    } else {
      b = 14;
      ob += b_up;
    }
  }
  *kb = b;
  *kg = g;
  *kr = r;
  return ob + og + orr;
}

// D(i, j) of the segment between end points i < j of a row's prefix sums
// (best_fields by table, without the field values; the rare marker colour
// takes the full way). The paths of several lanes compute the same
// expression in the same order.
inline double segment_cost(const RowPrefix& p, int32_t i, int32_t j) {
  const int32_t n = j - i;
  const double sb = p.b[j] - p.b[i], sg = p.g[j] - p.g[i], sr = p.r[j] - p.r[i];
  const double sq = p.q[j] - p.q[i];
  const double ti = LEVELS.twice_inverse[n];
  const int ib = twice_mean_index(sb, ti), ig = twice_mean_index(sg, ti);
  if (LEVELS.marker_green[ig] & LEVELS.marker_blue[ib]) {
    int kb, kg, kr;
    return sq + best_fields(sb, sg, sr, n, &kb, &kg, &kr);
  }
  const double lb = LEVELS.nearest_level5[ib], lg = LEVELS.nearest_level6[ig];
  const double lr = LEVELS.nearest_level5[twice_mean_index(sr, ti)];
  return sq + n * (lb * lb + lg * lg + lr * lr) - 2 * (lb * sb + lg * sg + lr * sr);
}

}  // namespace

// The same levels and green markers for mean indices from -WIDE_MARGIN to
// 510 + WIDE_MARGIN, each that of the clamped index: for a row whose
// targets all lie in [-WIDE_TARGET, 255 + WIDE_TARGET] (a fed row's do:
// its feedback is held within +-limit), the search takes truncated indices
// as they are, without the clamp. Entry k is at k + WIDE_MARGIN.
constexpr int32_t WIDE_MARGIN = 160;
constexpr double WIDE_TARGET = 64;
struct WideLevels {
  double level5[511 + 2 * WIDE_MARGIN];
  double level6[511 + 2 * WIDE_MARGIN];
  uint8_t marker_green[511 + 2 * WIDE_MARGIN];
};

constexpr WideLevels make_wide_levels() {
  WideLevels t{};
  for (int32_t k = 0; k < 511 + 2 * WIDE_MARGIN; ++k) {
    const int32_t idx = std::clamp(k - WIDE_MARGIN, 0, 510);
    t.level5[k] = LEVELS.nearest_level5[idx];
    t.level6[k] = LEVELS.nearest_level6[idx];
    t.marker_green[k] = LEVELS.marker_green[idx];
  }
  return t;
}

constexpr WideLevels WIDE = make_wide_levels();

// The blue level of the marker colours' blue field, 13.
constexpr double MARKER_BLUE_LEVEL = level5(13);

// The search over a row's end points: cost[j] and from[j] for j = 1..n, of
// the prefix sums in `prefix`. The candidate starts live in `live` (room for
// n + 1 + LIVE_PADDING each). `wide`: every target of the row lies within
// WIDE_TARGET of 0..255 (the scalar search has no use for it).
void search_scalar(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                   RowLive* live, double* cost, int32_t* from, bool wide);
void search_sse2(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                 RowLive* live, double* cost, int32_t* from, bool wide);
void search_avx2(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                 RowLive* live, double* cost, int32_t* from, bool wide);
void search_simd128(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                    RowLive* live, double* cost, int32_t* from, bool wide);

}  // namespace row_search
