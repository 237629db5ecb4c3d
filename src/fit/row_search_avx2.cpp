// SPDX-License-Identifier: MIT
// The row search four starts at a time, with AVX2: compiled for it alone
// (-mavx2, see CMakeLists.txt), and run only where row_coder.cpp's CPUID
// check finds it.
#include "fit/row_search.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "fit/row_search_lanes.h"

namespace row_search {
namespace {

struct Avx2 {
  using V = __m256d;
  using I = __m128i;
  static constexpr int LANES = 4;
  static V set1(double v) { return _mm256_set1_pd(v); }
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V div(V a, V b) { return _mm256_div_pd(a, b); }
  static V max(V a, V b) { return _mm256_max_pd(a, b); }
  static V min(V a, V b) { return _mm256_min_pd(a, b); }
  static V ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static V eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  // mask ? a : b
  static V blend(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
  static int bits(V mask) { return _mm256_movemask_pd(mask); }
  static I index(V v) { return _mm256_cvttpd_epi32(v); }
  static int lane(I idx, int l) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), idx);
    return lanes[l];
  }
  // (The masked form: the plain one starts from an undefined register.)
  static V gather(const double* table, I idx) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, idx,
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
  }
};

}  // namespace

void search_avx2(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                 RowLive* live, double* cost, int32_t* from, bool wide) {
  search_row<Avx2>(prefix, n, lambda, max_run, live, cost, from, wide);
}

}  // namespace row_search
#endif
