// SPDX-License-Identifier: MIT
// The fill: what the price search's fitting end leaves of the budget, spent
// with the other end's codes.
#include <algorithm>
#include <vector>

#include "fit/coder_parts.h"

namespace {

// Squared error of rows [first, end) of a pass against `target` (3 floats a
// pixel, the rows' own targets or the picture).
double rows_error(const Work& work, const uint16_t* codes, const float* target, int32_t first,
                  int32_t end) {
  double d = 0;
  const size_t from = static_cast<size_t>(first) * static_cast<size_t>(work.width);
  const size_t to = static_cast<size_t>(end) * static_cast<size_t>(work.width);
  for (size_t i = from; i < to; ++i) {
    uint8_t shown[3];
    from_rgb565(codes[i], shown);
    for (int k = 0; k < 3; ++k) {
      const double e = target[3 * i + k] - shown[k];
      d += e * e;
    }
  }
  return d;
}

// Rows [first, end) of lo taken into hi, and hi's total with them.
void take_rows(const Work& work, const Pass& lo, int32_t first, int32_t end, Pass* hi) {
  for (int32_t r = first; r < end; ++r) hi->total += lo.words[r] - hi->words[r];
  copy_pass_rows(work, lo, first, end, hi);
}

struct Step {
  double gain;    // distortion saved per extra word
  int32_t item;   // a row or a band
  int32_t extra;  // words
};

// Takes the steps, most gain first, while the budget allows; `take(item)`
// makes one.
template <typename Take>
void take_steps(std::vector<Step>& steps, int64_t left, Take take) {
  std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    return a.gain != b.gain ? a.gain > b.gain : a.item < b.item;
  });
  for (const Step& s : steps) {
    if (s.extra > left) continue;
    take(s.item);
    left -= s.extra;
  }
}

}  // namespace

// Spends what hi leaves of the budget with lo's codes, most distortion
// saved per extra word first. With feedback, first whole bands of lo (each
// band a chain of its own, so a band taken whole keeps every row's target
// what the row above passed down), ranked by their error against the
// picture; then single rows of lo, their error measured against hi's
// targets.
int fill_budget(Work& work, int64_t budget, Pass* hi, Pass* lo) {
  if (hi->total >= budget || lo->lambda <= 0) return 0;
  std::vector<Step> steps;
  try {
    if (work.feedback) {
      const int32_t bands = (work.height + FEEDBACK_BAND_ROWS - 1) / FEEDBACK_BAND_ROWS;
      // Only a band that takes more words at lo can be a step: the others'
      // errors are not needed.
      std::vector<int32_t> extras(static_cast<size_t>(bands));
      for (int32_t band = 0; band < bands; ++band) {
        const int32_t first = band * FEEDBACK_BAND_ROWS;
        const int32_t end = std::min(work.height, first + FEEDBACK_BAND_ROWS);
        int32_t extra = 0;
        for (int32_t r = first; r < end; ++r) extra += lo->words[r] - hi->words[r];
        extras[static_cast<size_t>(band)] = extra;
      }
      std::vector<double> saved(static_cast<size_t>(bands));
      parallel_for(&work.pool, bands, [&](int32_t band, int32_t) {
        if (extras[static_cast<size_t>(band)] <= 0) return;
        const int32_t first = band * FEEDBACK_BAND_ROWS;
        const int32_t end = std::min(work.height, first + FEEDBACK_BAND_ROWS);
        const float* source = work.source.get();
        saved[static_cast<size_t>(band)] = rows_error(work, hi->codes.get(), source, first, end) -
                                           rows_error(work, lo->codes.get(), source, first, end);
      });
      for (int32_t band = 0; band < bands; ++band) {
        const int32_t extra = extras[static_cast<size_t>(band)];
        const double gain = saved[static_cast<size_t>(band)];
        if (extra > 0 && gain > 0) steps.push_back({gain / extra, band, extra});
      }
      take_steps(steps, budget - hi->total, [&](int32_t band) {
        const int32_t first = band * FEEDBACK_BAND_ROWS;
        take_rows(work, *lo, first, std::min(work.height, first + FEEDBACK_BAND_ROWS), hi);
      });
      steps.clear();
      parallel_for(&work.pool, work.height, [&](int32_t r, int32_t) {
        if (lo->words[r] <= hi->words[r]) return;  // not a step below
        lo->distortion[r] = rows_error(work, lo->codes.get(), hi->targets.get(), r, r + 1);
      });
    }
    for (int32_t r = 0; r < work.height; ++r) {
      const int32_t extra = lo->words[r] - hi->words[r];
      const double saved = hi->distortion[r] - lo->distortion[r];
      if (extra > 0 && saved > 0) steps.push_back({saved / extra, r, extra});
    }
  } catch (...) {
    return FIT_ERR_NOMEM;
  }
  take_steps(steps, budget - hi->total, [&](int32_t r) { take_rows(work, *lo, r, r + 1, hi); });
  return 0;
}
