// SPDX-License-Identifier: MIT
// The price search: one price for the whole picture (a Lagrangian
// allocation across rows), as close to the budget as it can be without
// passing it.
#include <algorithm>
#include <cmath>

#include "fit/coder_parts.h"

namespace {

constexpr double LAMBDA_START = 400;      // where the sampled search starts (pictures land at 50 to 30,000)
constexpr double LAMBDA_MIN = 1.0 / 64;   // below it every row is its nearest colours
constexpr double LAMBDA_MAX = 1e12;       // above it every row is its fewest runs
constexpr int32_t SAMPLE_STEP = 12;       // the first estimate codes every 12th row
// The feedback's first price is calibrated on every 6th band.
constexpr int32_t FEEDBACK_SAMPLE_STEP = 6;
// Words fall about as lambda^-0.5 until a search has measured the slope.
constexpr double DEFAULT_SLOPE = 0.5;
// A step towards the budget aims this far past it, so that it brackets.
constexpr double OVERSHOOT = 0.003;

// The searches stop when one end of the bracket is this close to the
// budget, or the words at its two ends are this close (the budget's fill
// bridges the rest; a feedback pass costs what a whole plain search of
// narrowed brackets does), or their prices are.
struct Slack {
  double gap;      // between the two ends
  double fitting;  // left by the fitting end, or passed by the other (the fill then
                   // gives up where the other end's extra words buy the least)
  double price;    // between the two ends' prices, relative
  int32_t trials;  // at most
};
// A picture whose rows are all alike (noise of two colours, say) takes its
// words in one step at one price; a feedback pass is dear, so its search
// stops at a price known to 5 % (and after 8 passes) and leaves the step to
// the fill.
constexpr Slack PLAIN_SLACK = {0.005, 0.002, 1e-3, 40};
constexpr Slack FEEDBACK_SLACK = {0.04, 0.01, 0.05, 8};
// (The sampled rows' words move in steps of SAMPLE_STEP rows: a price known
// to 1 % is all a first estimate needs.)
constexpr Slack SAMPLE_SLACK = {0.01, 0.005, 0.01, 40};

struct Bracket {
  double lo_lambda = 0, hi_lambda = 0;  // 0: that end not found
  int64_t lo_words = 0, hi_words = 0;
  double slope = DEFAULT_SLOPE;         // -d log words / d log lambda, as measured
};

// Narrows a bracket of prices around `budget` words. `words_at(lambda)`
// runs a trial and returns its words; `keep(side)` makes that trial the new
// lo (-1, over the budget) or hi (+1). Starts at `start` and steps along the
// slope (aiming a little past the budget) until the budget is bracketed,
// then interpolates in log words over log price, bisecting after two moves
// of one end in a row.
template <typename WordsAt, typename Keep>
Bracket narrow_bracket(double start, double slope, int64_t budget, Slack slack,
                       WordsAt words_at, Keep keep) {
  Bracket k;
  k.slope = slope;
  const int64_t fitting_words = static_cast<int64_t>(slack.fitting * budget);
  double lambda = start;
  int32_t trials = 0;
  for (;;) {
    const int64_t w = words_at(lambda);
    ++trials;
    if (w > budget) {
      keep(-1);
      k.lo_lambda = lambda, k.lo_words = w;
    } else {
      keep(1);
      k.hi_lambda = lambda, k.hi_words = w;
    }
    if (w <= budget && budget - w <= fitting_words) return k;  // nearly full: no need of lo
    if (k.lo_lambda > 0 && k.hi_lambda > 0) break;
    if ((w > budget && lambda >= LAMBDA_MAX) || (w <= budget && lambda <= LAMBDA_MIN) ||
        trials >= slack.trials) {
      return k;
    }
    const double aim = static_cast<double>(budget) * (w > budget ? 1 - OVERSHOOT : 1 + OVERSHOOT);
    const double slope = std::clamp(k.slope, 0.1, 2.0);
    double factor = std::pow(static_cast<double>(std::max<int64_t>(w, 1)) / aim, 1 / slope);
    factor = w > budget ? std::clamp(factor, 1.05, 16.0) : std::clamp(factor, 1 / 16.0, 1 / 1.05);
    lambda = std::clamp(lambda * factor, LAMBDA_MIN, LAMBDA_MAX);
  }
  const int64_t gap_words = std::max<int64_t>(static_cast<int64_t>(slack.gap * budget), 8);
  int side = 0, repeats = 0;
  bool measured = false;  // the slope, over the first bracket: a narrow one measures only noise
  for (;;) {
    const double a = std::log(k.lo_lambda), b = std::log(k.hi_lambda);
    const double wl = std::log(static_cast<double>(k.lo_words));
    const double wh = std::log(static_cast<double>(std::max<int64_t>(k.hi_words, 1)));
    if (!measured && wl > wh && b > a) k.slope = (wl - wh) / (b - a);
    measured = true;
    if (k.lo_words - k.hi_words <= gap_words || budget - k.hi_words <= fitting_words ||
        k.lo_words - budget <= fitting_words ||
        trials >= slack.trials ||
        k.hi_lambda <= k.lo_lambda * (1 + slack.price)) {
      return k;
    }
    double t = 0.5;
    if (repeats < 2 && wl > wh) {
      t = std::clamp((wl - std::log(static_cast<double>(budget))) / (wl - wh), 0.05, 0.95);
    }
    lambda = std::exp(a + t * (b - a));
    const int64_t w = words_at(lambda);
    ++trials;
    const int moved = w > budget ? -1 : 1;
    repeats = moved == side ? repeats + 1 : 0;
    side = moved;
    keep(moved);
    if (moved < 0) {
      k.lo_lambda = lambda, k.lo_words = w;
    } else {
      k.hi_lambda = lambda, k.hi_words = w;
    }
  }
}

// A first price and slope: the plain search on every SAMPLE_STEP-th row,
// its words scaled up to the picture's. Once the budget is bracketed, a row
// of equal words at both ends keeps them (as in run_pass).
Bracket estimate_lambda(Work& work, int64_t budget) {
  Bracket none;
  none.hi_lambda = LAMBDA_START;
  const int32_t sampled = (work.height + SAMPLE_STEP - 1) / SAMPLE_STEP;
  // Words of each sampled row: this trial's, lo's and hi's.
  Block<int32_t> words = allocate_zeroed<int32_t>(3 * static_cast<size_t>(sampled));
  Block<uint16_t> codes = allocate_zeroed<uint16_t>(static_cast<size_t>(sampled) * work.width);
  if (!words || !codes) return none;
  int32_t* trial = words.get();
  int32_t* lo = trial + sampled;
  int32_t* hi = lo + sampled;
  bool have_lo = false, have_hi = false;
  auto words_at = [&](double lambda) {
    const bool bracketed = have_lo && have_hi;
    parallel_for(&work.pool, sampled, [&](int32_t k, int32_t worker) {
      if (bracketed && lo[k] == hi[k]) {
        trial[k] = hi[k];
        return;
      }
      const size_t at = static_cast<size_t>(k) * SAMPLE_STEP * work.width;
      trial[k] = code_row(work.source.get() + 3 * at, work.width, lambda, MAX_RUN,
                          &work.workers[static_cast<size_t>(worker)].scratch,
                          codes.get() + static_cast<size_t>(k) * work.width)
                     .words;
    });
    int64_t total = 0;
    for (int32_t k = 0; k < sampled; ++k) total += trial[k];
    return total * work.height / sampled;
  };
  auto keep = [&](int side) {
    std::copy(trial, trial + sampled, side < 0 ? lo : hi);
    (side < 0 ? have_lo : have_hi) = true;
  };
  return narrow_bracket(LAMBDA_START, DEFAULT_SLOPE, budget, SAMPLE_SLACK, words_at, keep);
}

// How many more words the feedback takes than the plain code at `lambda`,
// measured on every FEEDBACK_SAMPLE_STEP-th band (coded into *scratch).
// 0 when the bands take no words.
double feedback_word_ratio(Work& work, double lambda, Pass* scratch) {
  const int32_t bands = (work.height + FEEDBACK_BAND_ROWS - 1) / FEEDBACK_BAND_ROWS;
  const int32_t sampled = (bands + FEEDBACK_SAMPLE_STEP - 1) / FEEDBACK_SAMPLE_STEP;
  auto band_of = [](int32_t k) { return k * FEEDBACK_SAMPLE_STEP + FEEDBACK_SAMPLE_STEP / 2; };
  auto words = [&]() {
    int64_t total = 0;
    for (int32_t k = 0; k < sampled; ++k) {
      const int32_t first = band_of(k) * FEEDBACK_BAND_ROWS;
      for (int32_t r = first; r < std::min(work.height, first + FEEDBACK_BAND_ROWS); ++r) {
        total += scratch->words[r];
      }
    }
    return total;
  };
  std::fill(scratch->words.get(), scratch->words.get() + work.height, 0);
  parallel_for(&work.pool, sampled, [&](int32_t k, int32_t worker) {
    if (band_of(k) < bands) {
      code_band(work, band_of(k), lambda, work.workers[static_cast<size_t>(worker)], scratch);
    }
  });
  const int64_t fed = words();
  parallel_for(&work.pool, sampled * FEEDBACK_BAND_ROWS, [&](int32_t i, int32_t worker) {
    const int32_t r = band_of(i / FEEDBACK_BAND_ROWS) * FEEDBACK_BAND_ROWS + i % FEEDBACK_BAND_ROWS;
    if (r < work.height) code_plain_row(work, r, lambda, work.workers[static_cast<size_t>(worker)], scratch);
  });
  const int64_t plain = words();
  return plain > 0 ? static_cast<double>(fed) / static_cast<double>(plain) : 0;
}

// Narrows (lo, hi) around the budget, from the sampled estimate.
void search_lambda(Work& work, int64_t budget, Pass* lo, Pass* hi, Pass* trial) {
  const Bracket sample = estimate_lambda(work, budget);
  double start = sample.lo_lambda > 0 && sample.hi_lambda > 0
                     ? std::sqrt(sample.lo_lambda * sample.hi_lambda)
                     : std::max(sample.lo_lambda, sample.hi_lambda);
  if (work.feedback) {
    // The feedback's words are about the plain code's times a ratio, on the
    // same slope: the price that brings them back to the budget.
    const double ratio = feedback_word_ratio(work, start, trial);
    if (ratio > 0) start *= std::clamp(std::pow(ratio, 1 / std::clamp(sample.slope, 0.1, 2.0)), 0.5, 2.0);
  }
  auto words_at = [&](double lambda) {
    const bool bracketed = lo->lambda > 0 && hi->lambda > 0;
    run_pass(work, lambda, trial, bracketed ? lo : nullptr, bracketed ? hi : nullptr);
    return trial->total;
  };
  auto keep = [&](int side) { swap_passes(side < 0 ? *lo : *hi, *trial); };
  narrow_bracket(start, sample.slope, budget, work.feedback ? FEEDBACK_SLACK : PLAIN_SLACK,
                 words_at, keep);
}

}  // namespace

void search_price(Work& work, int64_t budget, Pass* lo, Pass* hi, Pass* trial) {
  search_lambda(work, budget, lo, hi, trial);
  // The search's passes are few; when none of them came within the budget
  // (the feedback's words can fall far more slowly with the price than the
  // first estimate says), the price rises until a pass does: at LAMBDA_MAX
  // every row is its fewest runs.
  for (double lambda = lo->lambda > 0 ? lo->lambda : LAMBDA_START;
       hi->lambda <= 0 && lambda < LAMBDA_MAX;) {
    lambda = std::min(lambda * 16, LAMBDA_MAX);
    run_pass(work, lambda, trial, nullptr, nullptr);
    swap_passes(trial->total <= budget ? *hi : *lo, *trial);
  }
}
