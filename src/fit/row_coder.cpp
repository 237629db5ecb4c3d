// SPDX-License-Identifier: MIT
#include "fit/row_coder.h"

#include <algorithm>
#include <cmath>

#include "fit/levels.h"
#include "screen/startup_image.h"

namespace {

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

// The mean index floor(2 m) of a channel's sum over n pixels, given 2 / n.
inline int twice_mean_index(double sum, double twice_inverse) {
  return static_cast<int>(std::min(std::max(sum * twice_inverse, 0.0), 510.0));
}

// The field nearest the mean of n pixels whose channel sum is `sum`, by the
// rule of levels.h. 2 sum / n is divided, not multiplied by 2 / n: it is then
// exactly an integer whenever the mean is a midpoint of integer sums.
inline int nearest_of_sum(double sum, int32_t n, const uint8_t* within, const uint8_t* at_point) {
  const double twice = std::min(std::max(2 * sum / n, 0.0), 510.0);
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
    const double best = std::min(std::min(g_down, g_up), std::min(b_down, b_up));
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

inline uint16_t word_of(int kb, int kg, int kr) {
  return static_cast<uint16_t>((kr << 11) | (kg << 5) | kb);
}

// D(i, j) of the segment between end points i < j of a row's prefix sums.
// (best_fields by table, without the field values; the rare marker colour
// takes the full way.)
inline double segment_distortion(const double* prefix, int32_t i, int32_t j) {
  const double* a = prefix + 4 * static_cast<size_t>(i);
  const double* b = prefix + 4 * static_cast<size_t>(j);
  const int32_t n = j - i;
  const double sb = b[0] - a[0], sg = b[1] - a[1], sr = b[2] - a[2];
  const double ti = LEVELS.twice_inverse[n];
  const int ib = twice_mean_index(sb, ti), ig = twice_mean_index(sg, ti);
  if (LEVELS.marker_green[ig] & LEVELS.marker_blue[ib]) {
    int kb, kg, kr;
    return (b[3] - a[3]) + best_fields(sb, sg, sr, n, &kb, &kg, &kr);
  }
  const double lb = LEVELS.nearest_level5[ib], lg = LEVELS.nearest_level6[ig];
  const double lr = LEVELS.nearest_level5[twice_mean_index(sr, ti)];
  return (b[3] - a[3]) + n * (lb * lb + lg * lg + lr * lr) - 2 * (lb * sb + lg * sg + lr * sr);
}

}  // namespace

int row_scratch_init(int32_t capacity, RowScratch* scratch) {
  const size_t ends = static_cast<size_t>(capacity) + 1;
  scratch->prefix = allocate_zeroed<double>(4 * ends);
  scratch->cost = allocate_zeroed<double>(ends);
  scratch->seg = allocate_zeroed<double>(ends);
  scratch->from = allocate_zeroed<int32_t>(ends);
  scratch->live = allocate_zeroed<int32_t>(ends);
  if (!scratch->prefix || !scratch->cost || !scratch->seg || !scratch->from || !scratch->live) {
    return OPTIMAL_ERR_NOMEM;
  }
  scratch->capacity = capacity;
  return 0;
}

uint16_t best_word(const double sum[3], int32_t n, double* offset) {
  int kb, kg, kr;
  *offset += best_fields(sum[0], sum[1], sum[2], n, &kb, &kg, &kr);
  return word_of(kb, kg, kr);
}

RowCode code_row(const float* target, int32_t n, double lambda, int32_t max_run,
                 RowScratch* scratch, uint16_t* words) {
  double* prefix = scratch->prefix.get();
  double* cost = scratch->cost.get();
  double* seg = scratch->seg.get();
  int32_t* from = scratch->from.get();
  int32_t* live = scratch->live.get();
  prefix[0] = prefix[1] = prefix[2] = prefix[3] = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* p = target + 3 * static_cast<size_t>(i);
    double* a = prefix + 4 * static_cast<size_t>(i);
    a[4] = a[0] + p[0];
    a[5] = a[1] + p[1];
    a[6] = a[2] + p[2];
    a[7] = a[3] + (double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
  }
  // live[0..live_count) are the candidate starts for the end j, in order;
  // seg[k] is D(live[k], j - 1), known for all but the newest start j - 1.
  // A start is dropped (by the rule above, at end j - 1) as the loop at j
  // comes to it, so that each start is read once an end.
  const double run_price = 2 * lambda;
  cost[0] = 0;
  live[0] = 0;
  int32_t live_count = 1;
  for (int32_t j = 1; j <= n; ++j) {
    const double previous = cost[j - 1];
    double best = INFINITY;
    int32_t best_from = j - 1;
    int32_t kept = 0;
    for (int32_t k = 0; k < live_count; ++k) {
      const int32_t i = live[k];
      if (k + 1 < live_count && (j - i > max_run || cost[i] + seg[k] >= previous)) continue;
      const double d = segment_distortion(prefix, i, j);
      live[kept] = i;
      seg[kept] = d;
      ++kept;
      const double c = cost[i] + d + (j - i == 1 ? lambda : run_price);
      if (c < best) {
        best = c;
        best_from = i;
      }
    }
    cost[j] = best;
    from[j] = best_from;
    live[kept] = j;
    live_count = kept + 1;
  }
  RowCode code;
  for (int32_t j = n; j > 0;) {
    const int32_t i = from[j];
    const double* a = prefix + 4 * static_cast<size_t>(i);
    const double* b = prefix + 4 * static_cast<size_t>(j);
    const double sum[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double offset = b[3] - a[3];
    const uint16_t word = best_word(sum, j - i, &offset);
    std::fill(words + i, words + j, word);
    code.distortion += offset;
    code.words += j - i == 1 ? 1 : 2;
    j = i;
  }
  return code;
}
