// SPDX-License-Identifier: MIT
// The row search two starts at a time, with WebAssembly's SIMD128 (the
// page's build, -msimd128).
#include "fit/row_search.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "fit/row_search_lanes.h"

namespace row_search {
namespace {

struct Simd128 {
  using V = v128_t;
  using I = v128_t;
  static constexpr int LANES = 2;
  static V set1(double v) { return wasm_f64x2_splat(v); }
  static V load(const double* p) { return wasm_v128_load(p); }
  static void store(double* p, V v) { wasm_v128_store(p, v); }
  static V add(V a, V b) { return wasm_f64x2_add(a, b); }
  static V sub(V a, V b) { return wasm_f64x2_sub(a, b); }
  static V mul(V a, V b) { return wasm_f64x2_mul(a, b); }
  static V div(V a, V b) { return wasm_f64x2_div(a, b); }
  // a < b ? b : a and b < a ? b : a, as x86's max and min of numbers.
  static V max(V a, V b) { return wasm_f64x2_pmax(a, b); }
  static V min(V a, V b) { return wasm_f64x2_pmin(a, b); }
  static V ge(V a, V b) { return wasm_f64x2_ge(a, b); }
  static V lt(V a, V b) { return wasm_f64x2_lt(a, b); }
  static V eq(V a, V b) { return wasm_f64x2_eq(a, b); }
  // mask ? a : b
  static V blend(V mask, V a, V b) { return wasm_v128_bitselect(a, b, mask); }
  static int bits(V mask) { return static_cast<int>(wasm_i64x2_bitmask(mask)); }
  // Truncated toward zero as the scalar search's conversion: each lane's
  // whole part, plus 1.5 x 2^52, holds it in its low 32 bits (every index
  // here lies well within 2^31). Two SIMD operations, where the conversion
  // to i32x4 became two scalar conversions with their range checks.
  static I index(V v) {
    return wasm_f64x2_add(wasm_f64x2_trunc(v), wasm_f64x2_splat(6755399441055744.0));
  }
  static int lane(I idx, int l) {
    return l == 0 ? wasm_i32x4_extract_lane(idx, 0) : wasm_i32x4_extract_lane(idx, 2);
  }
  static V gather(const double* table, I idx) {
    return wasm_f64x2_make(table[lane(idx, 0)], table[lane(idx, 1)]);
  }
};

}  // namespace

void search_simd128(const RowPrefix& prefix, int32_t n, double lambda, int32_t max_run,
                    RowLive* live, double* cost, int32_t* from, bool wide) {
  search_row<Simd128>(prefix, n, lambda, max_run, live, cost, from, wide);
}

}  // namespace row_search
#endif
