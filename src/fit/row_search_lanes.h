// SPDX-License-Identifier: MIT
// The row search with several candidate starts at once, for a vector type
// of O::LANES doubles (row_search_sse2.cpp, row_search_avx2.cpp,
// row_search_simd128.cpp each give one O and include this once).
//
// The live starts are kept as structure-of-arrays (row_coder.h's RowLive):
// each lane loads one start's prefix sums, cost and last segment cost,
// tries it as the start of the segment ending at j, and is dropped as the
// scalar search drops it. A dropped start is marked (its cost set to
// infinity, so that it never wins and stays dropped) and the arrays are
// compacted once a quarter of them are marked; starts too far back for a
// run leave from the front. The best is the least cost, of equal costs the
// earliest start: the scalar search's first of its order.
//
// The segment cost is segment_cost's expression, operation by operation;
// a lane whose colour may be a marker colour (blue at level 13) takes the
// scalar segment_cost, which checks green too.
#pragma once

#include <cmath>

#include "fit/row_search.h"

namespace row_search {

// Wide: the row's targets lie within WIDE_TARGET of 0..255, and the
// indices go to the wide tables unclamped.
template <typename O, bool Wide>
void search_lanes(const RowPrefix& p, int32_t n, double lambda, int32_t max_run, RowLive* live,
                  double* cost, int32_t* from) {
  using V = typename O::V;
  using I = typename O::I;
  constexpr int L = O::LANES;
  static_assert(L <= LIVE_PADDING, "the padding holds a whole vector past the starts");
  double* ls = live->start;
  double* lc = live->cost;
  double* lseg = live->seg;
  double* lb = live->b;
  double* lg = live->g;
  double* lr = live->r;
  double* lq = live->q;
  // The newest start j: its segment cost is not known yet, and it is never
  // dropped (-infinity keeps it).
  auto put = [&](int32_t at, int32_t j) {
    ls[at] = j;
    lc[at] = cost[j];
    lseg[at] = -INFINITY;
    lb[at] = p.b[j];
    lg[at] = p.g[j];
    lr[at] = p.r[j];
    lq[at] = p.q[j];
  };
  // A lane past the last start: dropped, far back (its mean index 0). The
  // search stores a segment cost there too, a finite one, which leaves it
  // dropped (its cost is infinite).
  auto pad_lane = [&](int32_t k) {
    ls[k] = -1e9;
    lc[k] = INFINITY;
    lseg[k] = 0;
    lb[k] = lg[k] = lr[k] = lq[k] = 0;
  };
  auto pad = [&](int32_t at) {
    for (int32_t k = at; k < at + L; ++k) pad_lane(k);
  };
  const V two = O::set1(2), zero = O::set1(0), top = O::set1(510), inf = O::set1(INFINITY);
  const V one = O::set1(1), marker_blue = O::set1(MARKER_BLUE_LEVEL);
  const V literal = O::set1(lambda), run = O::set1(2 * lambda);
  cost[0] = 0;
  int32_t head = 0, count = 0;
  put(count++, 0);
  pad(count);
  for (int32_t j = 1; j <= n; ++j) {
    while (head < count - 1 && ls[head] < j - max_run) ++head;
    const V previous = O::set1(cost[j - 1]), end = O::set1(j);
    const V pb = O::set1(p.b[j]), pg = O::set1(p.g[j]), pr = O::set1(p.r[j]);
    const V pq = O::set1(p.q[j]);
    V best = inf, best_start = O::set1(j - 1);
    int32_t dropped = 0;
    for (int32_t k = head; k < count; k += L) {
      const V start = O::load(ls + k), before = O::load(lc + k);
      const V gone = O::ge(O::add(before, O::load(lseg + k)), previous);
      const V nn = O::sub(end, start);
      const V sb = O::sub(pb, O::load(lb + k)), sg = O::sub(pg, O::load(lg + k));
      const V sr = O::sub(pr, O::load(lr + k)), sq = O::sub(pq, O::load(lq + k));
      const V ti = O::div(two, nn);
      I ib, ig, ir;
      if constexpr (Wide) {
        ib = O::index(O::mul(sb, ti));
        ig = O::index(O::mul(sg, ti));
        ir = O::index(O::mul(sr, ti));
      } else {
        ib = O::index(O::min(O::max(O::mul(sb, ti), zero), top));
        ig = O::index(O::min(O::max(O::mul(sg, ti), zero), top));
        ir = O::index(O::min(O::max(O::mul(sr, ti), zero), top));
      }
      const double* level5 = Wide ? WIDE.level5 + WIDE_MARGIN : LEVELS.nearest_level5;
      const double* level6 = Wide ? WIDE.level6 + WIDE_MARGIN : LEVELS.nearest_level6;
      const uint8_t* green = Wide ? WIDE.marker_green + WIDE_MARGIN : LEVELS.marker_green;
      const V vb = O::gather(level5, ib);
      const V vg = O::gather(level6, ig);
      const V vr = O::gather(level5, ir);
      const V squares = O::add(O::add(O::mul(vb, vb), O::mul(vg, vg)), O::mul(vr, vr));
      const V products = O::add(O::add(O::mul(vb, sb), O::mul(vg, sg)), O::mul(vr, sr));
      V d = O::sub(O::add(sq, O::mul(nn, squares)), O::mul(two, products));
      if (const int blue = O::bits(O::eq(vb, marker_blue))) {
        alignas(32) double lanes[L];
        O::store(lanes, d);
        for (int l = 0; l < L; ++l) {
          if ((blue >> l & 1) && k + l < count && green[O::lane(ig, l)]) {
            lanes[l] = segment_cost(p, static_cast<int32_t>(ls[k + l]), j);
          }
        }
        d = O::load(lanes);
      }
      const V price = O::blend(O::eq(nn, one), literal, run);
      const V c = O::blend(gone, inf, O::add(O::add(before, d), price));
      O::store(lseg + k, d);
      const V better = O::lt(c, best);
      best = O::blend(better, c, best);
      best_start = O::blend(better, start, best_start);
      if (const int lost = O::bits(gone)) {
        O::store(lc + k, O::blend(gone, inf, before));
        dropped += __builtin_popcount(static_cast<unsigned>(lost));
      }
    }
    alignas(32) double costs[L], starts[L];
    O::store(costs, best);
    O::store(starts, best_start);
    double least = costs[0], first = starts[0];
    for (int l = 1; l < L; ++l) {
      if (costs[l] < least || (costs[l] == least && starts[l] < first)) {
        least = costs[l];
        first = starts[l];
      }
    }
    cost[j] = least;
    from[j] = static_cast<int32_t>(first);
    dropped -= (L - (count - head) % L) % L;  // the padding's lanes
    if (dropped > 0 && 4 * dropped >= count - head) {
      int32_t kept = 0;
      for (int32_t k = head; k < count; ++k) {
        if (lc[k] == INFINITY) continue;
        ls[kept] = ls[k];
        lc[kept] = lc[k];
        lseg[kept] = lseg[k];
        lb[kept] = lb[k];
        lg[kept] = lg[k];
        lr[kept] = lr[k];
        lq[kept] = lq[k];
        ++kept;
      }
      head = 0;
      count = kept;
      pad(count);
    }
    // The new start takes the first lane of the padding, which gains one.
    put(count++, j);
    pad_lane(count + L - 1);
  }
}

// The search of a row, wide when its targets allow.
template <typename O>
void search_row(const RowPrefix& p, int32_t n, double lambda, int32_t max_run, RowLive* live,
                double* cost, int32_t* from, bool wide) {
  if (wide) {
    search_lanes<O, true>(p, n, lambda, max_run, live, cost, from);
  } else {
    search_lanes<O, false>(p, n, lambda, max_run, live, cost, from);
  }
}

}  // namespace row_search
