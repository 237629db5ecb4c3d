// SPDX-License-Identifier: MIT
// The price search: one price for the whole picture (a Lagrangian
// allocation across rows), as close to the budget as it can be without
// passing it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/coder_parts.h"

namespace {

constexpr double LAMBDA_START = 400;      // where the sampled search starts (pictures land at 50 to 30,000)
constexpr double LAMBDA_MIN = 1.0 / 64;   // below it every row is its nearest colours
constexpr double LAMBDA_MAX = 1e12;       // above it every row is its fewest runs
constexpr int32_t SAMPLE_STEP = 24;       // the first estimate codes every 24th row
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

// A first price and slope: the plain search on every SAMPLE_STEP-th row
// (coded into `scratch`), its words scaled up to the picture's. Once the
// budget is bracketed, a row of equal words at both ends keeps them (as in
// run_pass).
Bracket estimate_lambda(Work& work, int64_t budget, Pass* scratch) {
  Bracket none;
  none.hi_lambda = LAMBDA_START;
  const int32_t sampled = (work.height + SAMPLE_STEP - 1) / SAMPLE_STEP;
  // Words of each sampled row at lo and at hi.
  Block<int32_t> words = allocate_zeroed<int32_t>(2 * static_cast<size_t>(sampled));
  if (!words) return none;
  int32_t* lo = words.get();
  int32_t* hi = lo + sampled;
  bool have_lo = false, have_hi = false;
  auto words_at = [&](double lambda) {
    const bool bracketed = have_lo && have_hi;
    RowJob* jobs = work.jobs.get();
    int32_t count = 0;
    for (int32_t k = 0; k < sampled; ++k) {
      const int32_t r = k * SAMPLE_STEP;
      if (bracketed && lo[k] == hi[k]) {
        scratch->words[r] = hi[k];
      } else {
        jobs[count++] = {r, r + 1, 0};
      }
    }
    code_jobs(work, lambda, jobs, count, scratch);
    int64_t total = 0;
    for (int32_t k = 0; k < sampled; ++k) total += scratch->words[k * SAMPLE_STEP];
    return total * work.height / sampled;
  };
  auto keep = [&](int side) {
    int32_t* to = side < 0 ? lo : hi;
    for (int32_t k = 0; k < sampled; ++k) to[k] = scratch->words[k * SAMPLE_STEP];
    (side < 0 ? have_lo : have_hi) = true;
  };
  return narrow_bracket(LAMBDA_START, DEFAULT_SLOPE, budget, SAMPLE_SLACK, words_at, keep);
}

// The feedback's words are measured on PROBE_BANDS short bands of
// PROBE_ROWS rows spread over the picture, each band's first row fed from
// the plain code of the row above as a whole band's is: a twelfth of a
// pass a trial, and within a few per cent of the whole picture's words.
constexpr int32_t PROBE_BANDS = 8;
constexpr int32_t PROBE_ROWS = 5;
constexpr double PROBE_SPREAD = 0.15;
constexpr double PROBE_NEAR = 0.04;
constexpr int32_t PROBE_TRIALS = 5;
constexpr double PROBE_SLOPE_MIN = 0.1, PROBE_SLOPE_MAX = 8.0;
// The first full pass aims this far under the budget; it alone is kept when
// it leaves no more than FIRST_FITS unused. Else the second pass re-codes
// only some of the bands, spread evenly over the picture, at a price that
// moves each one's words by SECOND_STEP and SECOND_STEP_MISS times the
// first's miss (towards the budget); the bands are as many as the miss and
// SECOND_MARGIN more of it need, so that the two passes bracket the budget
// and the fill spends the rest with whole bands. When they do not reach the
// other side, the rest of the bands are coded at the same price: the second
// pass is then a whole one.
constexpr double FIRST_AIM = 0.004;
constexpr double FIRST_FITS = 0.003;
constexpr double SECOND_STEP = 0.04;
constexpr double SECOND_STEP_MISS = 2.0;
constexpr double SECOND_MARGIN = 0.3;
// Both passes over the budget: the search goes on from the nearer, aiming
// this far under the budget.
constexpr double LAST_AIM = 0.024;

// A price that brings `words` at `lambda` to `aim`, along `slope`.
double price_for(double lambda, double words, double aim, double slope) {
  return std::clamp(lambda * std::pow(std::max(words, 1.0) / aim, 1 / std::max(slope, 0.1)),
                    LAMBDA_MIN, LAMBDA_MAX);
}

// The price at which a bracket's words would meet the budget, interpolated
// in log words over log price; the end found when only one was.
double bracket_price(const Bracket& k, int64_t budget) {
  if (k.lo_lambda <= 0 || k.hi_lambda <= 0) return std::max(k.lo_lambda, k.hi_lambda);
  const double wl = std::log(static_cast<double>(k.lo_words));
  const double wh = std::log(static_cast<double>(std::max<int64_t>(k.hi_words, 1)));
  const double t = wl > wh ? std::clamp((wl - std::log(static_cast<double>(budget))) / (wl - wh), 0.0, 1.0) : 0.5;
  return std::exp(std::log(k.lo_lambda) + t * (std::log(k.hi_lambda) - std::log(k.lo_lambda)));
}

// The feedback's price for the budget, measured on the probe's bands, and
// the slope of its words there (in hi_lambda and slope; at most
// PROBE_TRIALS trials, two at least).
Bracket probe_price(Work& work, int64_t budget, const Bracket& plain, Pass* scratch) {
  const int32_t rows = std::min(PROBE_ROWS, work.height);
  // Bands at least `rows` apart, so that no two share a row (each is coded
  // into the same scratch pass).
  const int32_t bands = std::max(1, std::min(PROBE_BANDS, work.height / rows - 1));
  auto first_of = [&](int32_t k) {
    return static_cast<int32_t>((static_cast<int64_t>(2 * k + 1) * (work.height - rows)) / (2 * bands));
  };
  auto words_at = [&](double lambda) {
    RowJob* jobs = work.jobs.get();
    for (int32_t k = 0; k < bands; ++k) jobs[k] = {first_of(k), first_of(k) + rows, 1};
    code_jobs(work, lambda, jobs, bands, scratch);
    int64_t total = 0;
    for (int32_t k = 0; k < bands; ++k) {
      for (int32_t r = first_of(k); r < first_of(k) + rows; ++r) total += scratch->words[r];
    }
    return std::max<int64_t>(1, total * work.height / (static_cast<int64_t>(bands) * rows));
  };
  // A secant in log words over log price: from the plain estimate's price,
  // each trial where the last two say the budget is, until one lands within
  // PROBE_NEAR of it. The slope is taken between trials at least
  // PROBE_SPREAD apart, so that it is the picture's and not the sample's
  // noise.
  const double b = static_cast<double>(budget);
  double prices[PROBE_TRIALS], words[PROBE_TRIALS];
  int32_t tried = 0;
  double slope = plain.slope;
  double next = bracket_price(plain, budget);
  for (;;) {
    prices[tried] = next;
    words[tried] = static_cast<double>(words_at(next));
    ++tried;
    // The trial nearest the budget, and the slope from it to the nearest other.
    int32_t near = 0;
    for (int32_t t = 1; t < tried; ++t) {
      if (std::fabs(std::log(words[t] / b)) < std::fabs(std::log(words[near] / b))) near = t;
    }
    int32_t other = -1;
    for (int32_t t = 0; t < tried; ++t) {
      if (t == near || std::fabs(std::log(prices[t] / prices[near])) < std::log(1 + PROBE_SPREAD) / 2) continue;
      if (other < 0 || std::fabs(std::log(prices[t] / prices[near])) <
                           std::fabs(std::log(prices[other] / prices[near]))) {
        other = t;
      }
    }
    if (other >= 0) {
      const double dl = std::log(prices[other] / prices[near]);
      const double dw = std::log(words[near] / words[other]);
      if (dw / dl > 0) slope = std::clamp(dw / dl, PROBE_SLOPE_MIN, PROBE_SLOPE_MAX);
    }
    next = price_for(prices[near], words[near], b, slope);
    const bool close = std::fabs(std::log(words[near] / b)) <= std::log(1 + PROBE_NEAR);
    if ((close && other >= 0) || tried == PROBE_TRIALS) {
      Bracket k;
      k.slope = slope;
      k.hi_lambda = next;
      return k;
    }
    if (other < 0 && std::fabs(std::log(next / prices[near])) < std::log(1 + PROBE_SPREAD)) {
      next = words[near] > b ? prices[near] * (1 + PROBE_SPREAD) : prices[near] / (1 + PROBE_SPREAD);
    }
  }
}

// The bands a second pass re-codes: `count` of `bands`, spread evenly.
std::vector<uint8_t> spread_bands(int32_t bands, int32_t count) {
  std::vector<uint8_t> chosen(static_cast<size_t>(bands), 0);
  for (int32_t i = 0; i < count; ++i) {
    chosen[static_cast<size_t>((static_cast<int64_t>(2 * i + 1) * bands) / (2 * count))] = 1;
  }
  return chosen;
}

// The feedback's search: a price from the probe, then one full pass a
// little under the budget and, unless it nearly fills it, a pass over some
// of its bands on the other side. Only when neither fits does the search go
// on.
void search_fed(Work& work, int64_t budget, Pass* lo, Pass* hi, Pass* trial) {
  const Bracket plain = estimate_lambda(work, budget, trial);
  const Bracket probe = probe_price(work, budget, plain, trial);
  const double slope = probe.slope;
  const double b = static_cast<double>(budget);
  auto keep_trial = [&]() {
    if (trial->total <= budget) {
      if (hi->lambda <= 0 || trial->total > hi->total) swap_passes(*hi, *trial);
    } else if (lo->lambda <= 0 || trial->total < lo->total) {
      swap_passes(*lo, *trial);
    }
  };
  const double first = price_for(probe.hi_lambda, b, b * (1 - FIRST_AIM), slope);
  run_pass(work, first, trial, nullptr, nullptr);
  keep_trial();
  const bool fits = hi->lambda > 0;
  const Pass* done = fits ? hi : lo;
  const double words = static_cast<double>(done->total);
  if (fits && b - words <= FIRST_FITS * b) return;
  const double miss = std::fabs(words / b - 1);
  const double step = SECOND_STEP + SECOND_STEP_MISS * miss;
  const double second = price_for(first, words, words * (fits ? 1 + step : 1 - step), slope);
  // Over the budget, the bands must also leave what FIRST_FITS allows.
  const double needed = (miss * (1 + SECOND_MARGIN) + (fits ? 0 : FIRST_FITS)) * b;
  const int32_t bands = (work.height + FEEDBACK_BAND_ROWS - 1) / FEEDBACK_BAND_ROWS;
  const double share = std::min(1.0, needed / (step * words));
  const int32_t count = std::clamp(static_cast<int32_t>(std::ceil(share * bands)), 1, bands);
  std::vector<uint8_t> chosen;
  try {
    chosen = spread_bands(bands, count);
  } catch (...) {
    chosen.clear();  // out of memory: the whole picture, as one full pass
  }
  ++work.trials;
  run_bands(work, second, chosen.empty() ? nullptr : chosen.data(), *done, trial);
  // Bands that do not reach the other side of the budget: the rest of them
  // at the same price, which makes the pass a whole one at that price.
  const bool brackets = fits ? trial->total > budget : trial->total <= budget;
  if (!brackets && !chosen.empty() && count < bands) {
    for (uint8_t& c : chosen) c = !c;
    run_bands(work, second, chosen.data(), *trial, trial);
  }
  keep_trial();
  if (hi->lambda > 0) return;
  // Both passes over the budget: on along the slope from the nearer.
  auto words_at = [&](double lambda) {
    run_pass(work, lambda, trial, nullptr, nullptr);
    return trial->total;
  };
  auto keep = [&](int side) {
    if (side > 0 || trial->total < lo->total) swap_passes(side < 0 ? *lo : *hi, *trial);
  };
  narrow_bracket(price_for(lo->lambda, static_cast<double>(lo->total), b * (1 - LAST_AIM), slope),
                 slope, budget, FEEDBACK_SLACK, words_at, keep);
}

// Plain rows: narrows (lo, hi) around the budget along full passes, each
// keeping the rows whose words are equal at the bracket's two ends.
void search_plain(Work& work, int64_t budget, Pass* lo, Pass* hi, Pass* trial) {
  const Bracket sample = estimate_lambda(work, budget, trial);
  const double start = sample.lo_lambda > 0 && sample.hi_lambda > 0
                           ? std::sqrt(sample.lo_lambda * sample.hi_lambda)
                           : std::max(sample.lo_lambda, sample.hi_lambda);
  auto words_at = [&](double lambda) {
    const bool bracketed = lo->lambda > 0 && hi->lambda > 0;
    run_pass(work, lambda, trial, bracketed ? lo : nullptr, bracketed ? hi : nullptr);
    return trial->total;
  };
  auto keep = [&](int side) { swap_passes(side < 0 ? *lo : *hi, *trial); };
  narrow_bracket(start, sample.slope, budget, PLAIN_SLACK, words_at, keep);
}

}  // namespace

void search_price(Work& work, int64_t budget, Pass* lo, Pass* hi, Pass* trial) {
  if (work.feedback) {
    search_fed(work, budget, lo, hi, trial);
  } else {
    search_plain(work, budget, lo, hi, trial);
  }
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
