// SPDX-License-Identifier: MIT
#include "fit/row_coder.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/processor.h"
#include "fit/row_search.h"

namespace row_search {

// live's starts are the candidate starts for the end j, in order; seg[k] is
// D(start[k], j - 1), known for all but the newest start j - 1. A start is
// dropped (by the rule of row_coder.h, at end j - 1) as the loop at j comes
// to it, so that each start is read once an end.
void search_scalar(const RowPrefix& p, int32_t n, double lambda, int32_t max_run,
                   RowLive* live_starts, double* cost, int32_t* from, bool) {
  double* live = live_starts->start;
  double* seg = live_starts->seg;
  // A run is two words whatever its length, so its price is fixed before the loop.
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
      const int32_t i = static_cast<int32_t>(live[k]);
      // The newest start is exempt: its seg is not yet set, and keeping it leaves every end at
      // least one candidate. With max_run 3, at j = 5 start 1 goes (4 pixels) and start 2 may stay
      // (3 pixels).
      if (k + 1 < live_count && (j - i > max_run || cost[i] + seg[k] >= previous)) continue;
      const double d = segment_cost(p, i, j);
      // Survivors are packed to the front in place. kept never passes k, so no unread start is
      // overwritten and the order holds.
      live[kept] = i;
      seg[kept] = d;
      ++kept;
      const double c = cost[i] + d + (j - i == 1 ? lambda : run_price);
      // Strictly less, so a tie goes to the earliest start, the longer segment.
      if (c < best) {
        best = c;
        best_from = i;
      }
    }
    cost[j] = best;
    from[j] = best_from;
    // j joins as the newest start, its seg left unset until the next end computes it.
    live[kept] = j;
    live_count = kept + 1;
  }
}

}  // namespace row_search

namespace {

using row_search::LEVELS;
using row_search::best_fields;

// Blue sits in the low bits: fields 13, 6, 0 give 6 * 32 + 13 = 205, or 0xCD, the marker's low
// byte. Red never reaches that byte.
inline uint16_t word_of(int kb, int kg, int kr) {
  return static_cast<uint16_t>((kr << 11) | (kg << 5) | kb);
}

#if defined(__SSE2__)
constexpr bool HAVE_SSE2 = true;
#else
constexpr bool HAVE_SSE2 = false;
#endif
#if defined(CORVANE_ROW_AVX2)
constexpr bool HAVE_AVX2 = true;
#else
constexpr bool HAVE_AVX2 = false;
#endif
#if defined(__wasm_simd128__)
constexpr bool HAVE_SIMD128 = true;
#else
constexpr bool HAVE_SIMD128 = false;
#endif

// -1 until the first row chooses.
std::atomic<int> chosen_path{-1};

using Search = void (*)(const RowPrefix&, int32_t, double, int32_t, RowLive*, double*, int32_t*,
                        bool);

// A path that is not built in falls to the scalar search.
Search search_of(RowPath path) {
  switch (path) {
#if defined(__SSE2__)
    case RowPath::SSE2:
      return row_search::search_sse2;
#endif
#if defined(CORVANE_ROW_AVX2)
    case RowPath::AVX2:
      return row_search::search_avx2;
#endif
#if defined(__wasm_simd128__)
    case RowPath::SIMD128:
      return row_search::search_simd128;
#endif
    default:
      return row_search::search_scalar;
  }
}

}  // namespace

bool row_path_available(RowPath path) {
  switch (path) {
    case RowPath::SCALAR:
      return true;
    case RowPath::SSE2:
      return HAVE_SSE2;
    case RowPath::AVX2:
      // Being built in is not enough: the processor must have the instructions too.
      return HAVE_AVX2 && processor_has_avx2();
    case RowPath::SIMD128:
      return HAVE_SIMD128;
  }
  return false;
}

RowPath row_path() {
  const int path = chosen_path.load(std::memory_order_relaxed);
  if (path >= 0) return static_cast<RowPath>(path);
  RowPath widest = RowPath::SCALAR;
  // Narrowest first, so the last one available wins.
  for (RowPath p : {RowPath::SSE2, RowPath::SIMD128, RowPath::AVX2}) {
    if (row_path_available(p)) widest = p;
  }
  // Relaxed order is enough: the value guards no other data, and threads that arrive here together
  // find the same widest path.
  chosen_path.store(static_cast<int>(widest), std::memory_order_relaxed);
  return widest;
}

bool row_path_force(RowPath path) {
  if (!row_path_available(path)) return false;
  chosen_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

int row_scratch_init(int32_t capacity, RowScratch* scratch) {
  const size_t ends = static_cast<size_t>(capacity) + 1;
  const size_t lives = ends + LIVE_PADDING;
  // Five arrays of ends and seven of lives, cut from one block below; the counts must match those
  // loops. A capacity of 320 takes 5 * 321 + 7 * 329 = 3908 doubles.
  scratch->memory = allocate_zeroed<double>(5 * ends + 7 * lives);
  scratch->from = allocate_zeroed<int32_t>(ends);
  if (!scratch->memory || !scratch->from) return FIT_ERR_NOMEM;
  double* m = scratch->memory.get();
  double** arrays[] = {&scratch->prefix.b, &scratch->prefix.g, &scratch->prefix.r,
                       &scratch->prefix.q, &scratch->cost};
  for (double** a : arrays) {
    *a = m;
    m += ends;
  }
  RowLive& live = scratch->live;
  for (double** a : {&live.start, &live.cost, &live.seg, &live.b, &live.g, &live.r, &live.q}) {
    *a = m;
    m += lives;
  }
  scratch->capacity = capacity;
  return 0;
}

uint16_t best_word(const double sum[3], int32_t n, double* offset) {
  int kb, kg, kr;
  *offset += best_fields(sum[0], sum[1], sum[2], n, &kb, &kg, &kr);
  return word_of(kb, kg, kr);
}

namespace {

// The nearest field of each 8-bit value, by levels.h's rule.
struct ValueFields {
  uint8_t field5[256];
  uint8_t field6[256];
};

constexpr ValueFields make_value_fields() {
  ValueFields t{};
  for (int v = 0; v < 256; ++v) {
    t.field5[v] = static_cast<uint8_t>(nearest_field(v, 5));
    t.field6[v] = static_cast<uint8_t>(nearest_field(v, 6));
  }
  return t;
}

constexpr ValueFields VALUE_FIELDS = make_value_fields();

}  // namespace

uint16_t nearest_word(const uint8_t* pixel) {
  const int b = VALUE_FIELDS.field5[pixel[0]], g = VALUE_FIELDS.field6[pixel[1]];
  // The channels are independent except at a marker colour, where the full search picks a
  // neighbour.
  if ((g & 7) == 6 && b == 13) {
    const double sum[3] = {double(pixel[0]), double(pixel[1]), double(pixel[2])};
    double unused = 0;
    return best_word(sum, 1, &unused);
  }
  return word_of(b, g, VALUE_FIELDS.field5[pixel[2]]);
}

RowCode code_row(const float* target, int32_t n, double lambda, int32_t max_run,
                 RowScratch* scratch, uint16_t* words) {
  const RowPrefix& p = scratch->prefix;
  double* cost = scratch->cost;
  int32_t* from = scratch->from.get();
  p.b[0] = p.g[0] = p.r[0] = p.q[0] = 0;
  float low = 0, high = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* t = target + 3 * static_cast<size_t>(i);
    low = std::min(low, std::min(t[0], std::min(t[1], t[2])));
    high = std::max(high, std::max(t[0], std::max(t[1], t[2])));
    p.b[i + 1] = p.b[i] + t[0];
    p.g[i + 1] = p.g[i] + t[1];
    p.r[i + 1] = p.r[i] + t[2];
    // Widened before multiplying, so each square is exact in double.
    p.q[i + 1] = p.q[i] + (double(t[0]) * t[0] + double(t[1]) * t[1] + double(t[2]) * t[2]);
  }
  // Targets in -64..319 have means in that range too, so doubled means stay in -128..638, inside
  // the wide tables' -160..670.
  const bool wide = low >= -row_search::WIDE_TARGET && high <= 255 + row_search::WIDE_TARGET;
  search_of(row_path())(p, n, lambda, max_run, &scratch->live, cost, from, wide);
  RowCode code;
  // Follows from[] back from the row's end, so segments come last to first. With from[5] = 3 and
  // from[3] = 0, pixels 3..4 are written, then 0..2, for 4 words. from[j] < j ends the loop.
  for (int32_t j = n; j > 0;) {
    const int32_t i = from[j];
    const double sum[3] = {p.b[j] - p.b[i], p.g[j] - p.g[i], p.r[j] - p.r[i]};
    // Starts as the sum of squares; best_word adds the rest, which makes it the segment's
    // distortion.
    double offset = p.q[j] - p.q[i];
    const uint16_t word = best_word(sum, j - i, &offset);
    std::fill(words + i, words + j, word);
    code.distortion += offset;
    code.words += j - i == 1 ? 1 : 2;
    j = i;
  }
  return code;
}
