// SPDX-License-Identifier: MIT
// The row search two starts at a time, with SSE2 (every x86-64 has it).
#include "fit/row_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "fit/row_search_lanes.h"

namespace row_search {
namespace {

// Supplies the two-lane vector operations that search_lanes is written against, so that
// search_sse2 runs the shared row search on pairs of candidate starts. Comparisons give lanes of
// all ones or all zeros, which blend uses as a bit mask and bits packs into one bit a lane. Table
// positions pass from index to lane and gather as 32-bit integers.
struct Sse2 {
  using V = __m128d;
  using I = __m128i;
  static constexpr int LANES = 2;
  static V set1(double v) { return _mm_set1_pd(v); }
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V div(V a, V b) { return _mm_div_pd(a, b); }
  static V max(V a, V b) { return _mm_max_pd(a, b); }
  static V min(V a, V b) { return _mm_min_pd(a, b); }
  static V ge(V a, V b) { return _mm_cmpge_pd(a, b); }
  static V lt(V a, V b) { return _mm_cmplt_pd(a, b); }
  static V eq(V a, V b) { return _mm_cmpeq_pd(a, b); }
  // mask ? a : b
  static V blend(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
  static int bits(V mask) { return _mm_movemask_pd(mask); }
  // Truncates toward zero (7.9 gives 7) and leaves both results in the low two 32-bit elements,
  // where lane and gather read them.
  static I index(V v) { return _mm_cvttpd_epi32(v); }
  static int lane(I idx, int l) {
    return _mm_cvtsi128_si32(l == 0 ? idx : _mm_shuffle_epi32(idx, 1));
  }
  // SSE2 has no gather instruction, so two scalar loads fill the halves.
  static V gather(const double* table, I idx) {
    return _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si32(idx)),
                        table + _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 1)));
  }
};

}  // namespace

void search_sse2(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                 RowLive* live, double* cost, int32_t* from, bool wide) {
  search_row<Sse2>(prefix, n, lambda, max_run, live, cost, from, wide);
}

}  // namespace row_search
#endif
