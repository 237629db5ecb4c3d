// SPDX-License-Identifier: MIT
#include "fit/optimal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The device's 8-bit levels of a 5- and a 6-bit field (from_rgb565), and for
// a mean m in [0, 255] the field value whose level is nearest: entry
// floor(2 m). Levels are integers, so every midpoint between two of them is
// a multiple of 1/2 and each half-unit interval has one nearest level (at a
// midpoint itself both are equally near).
struct Levels {
  double level5[32];
  double level6[64];
  uint8_t nearest5[512];
  uint8_t nearest6[512];
  // The same by mean index, for the dynamic programme's inner loop: the
  // nearest level itself, and whether it is a field of a marker colour
  // (green & 7 == 6, blue == 13).
  double nearest_level5[512];
  double nearest_level6[512];
  uint8_t marker_green[512];
  uint8_t marker_blue[512];
  double twice_inverse[MAX_RUN + 1];  // 2 / n
};

constexpr Levels make_levels() {
  Levels t{};
  for (int k = 0; k < 32; ++k) t.level5[k] = (k << 3) | (k >> 2);
  for (int k = 0; k < 64; ++k) t.level6[k] = (k << 2) | (k >> 4);
  for (int idx = 0; idx < 512; ++idx) {
    const double m = idx / 2.0 + 0.25;
    int best5 = 0, best6 = 0;
    for (int k = 1; k < 32; ++k) {
      if ((t.level5[k] - m) * (t.level5[k] - m) < (t.level5[best5] - m) * (t.level5[best5] - m)) best5 = k;
    }
    for (int k = 1; k < 64; ++k) {
      if ((t.level6[k] - m) * (t.level6[k] - m) < (t.level6[best6] - m) * (t.level6[best6] - m)) best6 = k;
    }
    t.nearest5[idx] = static_cast<uint8_t>(best5);
    t.nearest6[idx] = static_cast<uint8_t>(best6);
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

inline double twice_inverse_of(int32_t n) {
  return n <= MAX_RUN ? LEVELS.twice_inverse[n] : 2.0 / n;
}

// n L^2 - 2 L s: a channel's error at level L beyond its sum of squares.
inline double channel_offset(double level, double sum, int32_t n) {
  return n * level * level - 2 * level * sum;
}

// The field values (blue, green, red) of the best word, and its offset.
// A word whose low byte is RUN_MARKER has green & 7 == 6 and blue == 13.
inline double best_fields(double sb, double sg, double sr, int32_t n, int* kb, int* kg,
                          int* kr) {
  const double ti = twice_inverse_of(n);
  int b = LEVELS.nearest5[twice_mean_index(sb, ti)];
  int g = LEVELS.nearest6[twice_mean_index(sg, ti)];
  const int r = LEVELS.nearest5[twice_mean_index(sr, ti)];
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

// Runs f(item, worker) for every item in [0, count) on `threads` workers
// (worker < threads). Each item's work must depend on the item alone. With
// one worker, or when no thread can be started, the caller does it all.
template <typename F>
void parallel_for(int32_t threads, int32_t count, F f) {
  if (threads <= 1 || count <= 1) {
    for (int32_t i = 0; i < count; ++i) f(i, 0);
    return;
  }
  std::atomic<int32_t> next{0};
  auto work = [&](int32_t worker) {
    for (int32_t i; (i = next.fetch_add(1)) < count;) f(i, worker);
  };
  std::vector<std::thread> pool;
  const int32_t extra = std::min(threads, count) - 1;
  try {
    pool.reserve(static_cast<size_t>(extra));
    for (int32_t w = 1; w <= extra; ++w) pool.emplace_back(work, w);
  } catch (...) {
    // Fewer threads: the ones started and this one share the items.
  }
  work(0);
  for (std::thread& t : pool) t.join();
}

// One pass over the picture at one price.
struct Pass {
  double lambda = 0;
  int64_t total = 0;          // words
  Block<uint16_t> codes;      // each pixel's word
  Block<int32_t> words;       // of each row
  Block<double> distortion;   // of each row, against its target
  Block<float> targets;       // each row's target (feedback only)
};

struct Worker {
  RowScratch scratch;
  Block<float> feedback;  // one row: what the row above passes down
  Block<float> error;     // one row
  Block<uint16_t> seed;   // one row: the plain code of a band's row above
};

struct Work {
  int32_t width = 0;
  int32_t height = 0;
  size_t pixels = 0;
  int32_t threads = 1;
  bool feedback = false;
  FeedbackTuning tuning;
  Block<float> source;  // the picture as floats, blue, green, red
  std::vector<Worker> workers;
  int32_t trials = 0;
};

int pass_init(const Work& work, Pass* pass) {
  pass->codes = allocate_zeroed<uint16_t>(work.pixels);
  pass->words = allocate_zeroed<int32_t>(static_cast<size_t>(work.height));
  pass->distortion = allocate_zeroed<double>(static_cast<size_t>(work.height));
  if (work.feedback) pass->targets = allocate_zeroed<float>(3 * work.pixels);
  if (!pass->codes || !pass->words || !pass->distortion || (work.feedback && !pass->targets)) {
    return OPTIMAL_ERR_NOMEM;
  }
  return 0;
}

void swap_passes(Pass& a, Pass& b) {
  std::swap(a.lambda, b.lambda);
  std::swap(a.total, b.total);
  std::swap(a.codes, b.codes);
  std::swap(a.words, b.words);
  std::swap(a.distortion, b.distortion);
  std::swap(a.targets, b.targets);
}

int work_init(const DecodedImage& image, const OptimalOptions& options, Work* work) {
  work->width = image.width;
  work->height = image.height;
  work->pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  int32_t threads = options.threads;
  if (threads <= 0) threads = static_cast<int32_t>(std::thread::hardware_concurrency());
  work->threads = std::max(threads, 1);
  work->feedback = options.feedback;
  work->tuning = options.tuning;
  work->source = allocate_zeroed<float>(3 * work->pixels);
  if (!work->source) return OPTIMAL_ERR_NOMEM;
  for (size_t i = 0; i < 3 * work->pixels; ++i) work->source[i] = image.pixels[i];
  try {
    work->workers.resize(static_cast<size_t>(work->threads));
  } catch (...) {
    return OPTIMAL_ERR_NOMEM;
  }
  const size_t row = 3 * static_cast<size_t>(work->width);
  for (Worker& w : work->workers) {
    if (row_scratch_init(work->width, &w.scratch) != 0) return OPTIMAL_ERR_NOMEM;
    w.feedback = allocate_zeroed<float>(row);
    w.error = allocate_zeroed<float>(row);
    w.seed = allocate_zeroed<uint16_t>(static_cast<size_t>(work->width));
    if (!w.feedback || !w.error || !w.seed) return OPTIMAL_ERR_NOMEM;
  }
  return 0;
}

// error = target - what the device shows for `codes`.
void row_error(const float* target, const uint16_t* codes, int32_t n, float* error) {
  for (int32_t c = 0; c < n; ++c) {
    uint8_t shown[3];
    from_rgb565(codes[c], shown);
    for (int k = 0; k < 3; ++k) error[3 * c + k] = target[3 * c + k] - shown[k];
  }
}

// feedback = the error averaged over 2 radius + 1 pixels (fewer at the
// row's ends), its luma (0.299 R + 0.587 G + 0.114 B) times strength and
// the rest times chroma_strength, held within +-limit.
void smooth_feedback(const float* error, int32_t n, const FeedbackTuning& t, float* feedback) {
  const int32_t radius = std::max(t.radius, 0);
  double sum[3] = {0, 0, 0};
  int32_t lo = 0, hi = 0;  // the window [lo, hi)
  for (int32_t c = 0; c < n; ++c) {
    const int32_t want_hi = std::min(n, c + radius + 1), want_lo = std::max(0, c - radius);
    for (; hi < want_hi; ++hi) {
      for (int k = 0; k < 3; ++k) sum[k] += error[3 * hi + k];
    }
    for (; lo < want_lo; ++lo) {
      for (int k = 0; k < 3; ++k) sum[k] -= error[3 * lo + k];
    }
    const double scale = 1.0 / (hi - lo);
    const double luma = scale * (0.114 * sum[0] + 0.587 * sum[1] + 0.299 * sum[2]);
    for (int k = 0; k < 3; ++k) {
      const double v = t.strength * luma + t.chroma_strength * (scale * sum[k] - luma);
      feedback[3 * c + k] = std::clamp(static_cast<float>(v), -t.limit, t.limit);
    }
  }
}

void code_plain_row(Work& work, int32_t r, double lambda, Worker& w, Pass* pass) {
  const size_t at = static_cast<size_t>(r) * static_cast<size_t>(work.width);
  const RowCode code = code_row(work.source.get() + 3 * at, work.width, lambda, MAX_RUN,
                                &w.scratch, pass->codes.get() + at);
  pass->words[r] = code.words;
  pass->distortion[r] = code.distortion;
}

// One band of rows coded top to bottom, each target the picture's row plus
// the feedback of the row above.
void code_band(Work& work, int32_t band, double lambda, Worker& w, Pass* pass) {
  const int32_t width = work.width;
  const size_t row = 3 * static_cast<size_t>(width);
  const int32_t first = band * FEEDBACK_BAND_ROWS;
  const int32_t end = std::min(work.height, first + FEEDBACK_BAND_ROWS);
  std::fill(w.feedback.get(), w.feedback.get() + row, 0.0f);
  if (first > 0) {
    const float* above = work.source.get() + row * static_cast<size_t>(first - 1);
    code_row(above, width, lambda, MAX_RUN, &w.scratch, w.seed.get());
    row_error(above, w.seed.get(), width, w.error.get());
    smooth_feedback(w.error.get(), width, work.tuning, w.feedback.get());
  }
  for (int32_t r = first; r < end; ++r) {
    const size_t at = static_cast<size_t>(r) * static_cast<size_t>(width);
    const float* source = work.source.get() + 3 * at;
    float* target = pass->targets.get() + 3 * at;
    for (size_t i = 0; i < row; ++i) target[i] = source[i] + w.feedback[i];
    uint16_t* codes = pass->codes.get() + at;
    const RowCode code = code_row(target, width, lambda, MAX_RUN, &w.scratch, codes);
    pass->words[r] = code.words;
    pass->distortion[r] = code.distortion;
    if (r + 1 < end) {
      row_error(target, codes, width, w.error.get());
      smooth_feedback(w.error.get(), width, work.tuning, w.feedback.get());
    }
  }
}

// Codes the whole picture at `lambda` into *pass. In plain mode, when the
// bracket (lo, hi) is given, a row of equal word counts at both ends keeps
// hi's code: its words and distortion are the same at every price between.
void run_pass(Work& work, double lambda, Pass* pass, const Pass* lo, const Pass* hi) {
  ++work.trials;
  pass->lambda = lambda;
  if (work.feedback) {
    const int32_t bands = (work.height + FEEDBACK_BAND_ROWS - 1) / FEEDBACK_BAND_ROWS;
    parallel_for(work.threads, bands, [&](int32_t band, int32_t worker) {
      code_band(work, band, lambda, work.workers[static_cast<size_t>(worker)], pass);
    });
  } else {
    parallel_for(work.threads, work.height, [&](int32_t r, int32_t worker) {
      if (lo != nullptr && hi != nullptr && lo->words[r] == hi->words[r]) {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(work.width);
        std::copy(hi->codes.get() + at, hi->codes.get() + at + work.width, pass->codes.get() + at);
        pass->words[r] = hi->words[r];
        pass->distortion[r] = hi->distortion[r];
      } else {
        code_plain_row(work, r, lambda, work.workers[static_cast<size_t>(worker)], pass);
      }
    });
  }
  int64_t total = 0;
  for (int32_t r = 0; r < work.height; ++r) total += pass->words[r];
  pass->total = total;
}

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
    parallel_for(work.threads, sampled, [&](int32_t k, int32_t worker) {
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
  parallel_for(work.threads, sampled, [&](int32_t k, int32_t worker) {
    if (band_of(k) < bands) {
      code_band(work, band_of(k), lambda, work.workers[static_cast<size_t>(worker)], scratch);
    }
  });
  const int64_t fed = words();
  parallel_for(work.threads, sampled * FEEDBACK_BAND_ROWS, [&](int32_t i, int32_t worker) {
    const int32_t r = band_of(i / FEEDBACK_BAND_ROWS) * FEEDBACK_BAND_ROWS + i % FEEDBACK_BAND_ROWS;
    if (r < work.height) code_plain_row(work, r, lambda, work.workers[static_cast<size_t>(worker)], scratch);
  });
  const int64_t plain = words();
  return plain > 0 ? static_cast<double>(fed) / static_cast<double>(plain) : 0;
}

// Narrows (lo, hi) around the budget: lo over it (or at LAMBDA_MAX when
// nothing fits), hi within it (hi.lambda stays 0 when nothing fits); lo
// stays at lambda 0 when hi alone nearly fills the budget.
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

struct Step {
  double gain;    // distortion saved per extra word
  int32_t item;   // a row or a band
  int32_t extra;  // words
};

// Takes the steps, most gain first, while the budget allows; `take(item)`
// makes one. Returns the words left.
template <typename Take>
int64_t take_steps(std::vector<Step>& steps, int64_t left, Take take) {
  std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    return a.gain != b.gain ? a.gain > b.gain : a.item < b.item;
  });
  for (const Step& s : steps) {
    if (s.extra > left) continue;
    take(s.item);
    left -= s.extra;
  }
  return left;
}

void copy_rows(const Work& work, const Pass& from, int32_t first, int32_t end, Pass* to) {
  const size_t a = static_cast<size_t>(first) * static_cast<size_t>(work.width);
  const size_t b = static_cast<size_t>(end) * static_cast<size_t>(work.width);
  std::copy(from.codes.get() + a, from.codes.get() + b, to->codes.get() + a);
  if (from.targets && to->targets) {
    std::copy(from.targets.get() + 3 * a, from.targets.get() + 3 * b, to->targets.get() + 3 * a);
  }
  for (int32_t r = first; r < end; ++r) {
    to->total += from.words[r] - to->words[r];
    to->words[r] = from.words[r];
    to->distortion[r] = from.distortion[r];
  }
}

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
      std::vector<double> saved(static_cast<size_t>(bands));
      parallel_for(work.threads, bands, [&](int32_t band, int32_t) {
        const int32_t first = band * FEEDBACK_BAND_ROWS;
        const int32_t end = std::min(work.height, first + FEEDBACK_BAND_ROWS);
        const float* source = work.source.get();
        saved[static_cast<size_t>(band)] = rows_error(work, hi->codes.get(), source, first, end) -
                                           rows_error(work, lo->codes.get(), source, first, end);
      });
      for (int32_t band = 0; band < bands; ++band) {
        const int32_t first = band * FEEDBACK_BAND_ROWS;
        const int32_t end = std::min(work.height, first + FEEDBACK_BAND_ROWS);
        int32_t extra = 0;
        for (int32_t r = first; r < end; ++r) extra += lo->words[r] - hi->words[r];
        const double gain = saved[static_cast<size_t>(band)];
        if (extra > 0 && gain > 0) steps.push_back({gain / extra, band, extra});
      }
      take_steps(steps, budget - hi->total, [&](int32_t band) {
        const int32_t first = band * FEEDBACK_BAND_ROWS;
        copy_rows(work, *lo, first, std::min(work.height, first + FEEDBACK_BAND_ROWS), hi);
      });
      steps.clear();
      parallel_for(work.threads, work.height, [&](int32_t r, int32_t) {
        lo->distortion[r] = rows_error(work, lo->codes.get(), hi->targets.get(), r, r + 1);
      });
    }
    for (int32_t r = 0; r < work.height; ++r) {
      const int32_t extra = lo->words[r] - hi->words[r];
      const double saved = hi->distortion[r] - lo->distortion[r];
      if (extra > 0 && saved > 0) steps.push_back({saved / extra, r, extra});
    }
  } catch (...) {
    return OPTIMAL_ERR_NOMEM;
  }
  take_steps(steps, budget - hi->total, [&](int32_t r) { copy_rows(work, *lo, r, r + 1, hi); });
  return 0;
}

void render(const uint16_t* codes, size_t pixels, uint8_t* out) {
  for (size_t i = 0; i < pixels; ++i) from_rgb565(codes[i], out + 3 * i);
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

int fit_optimal(const DecodedImage& image, const OptimalOptions& options, DecodedImage* out,
                OptimalResult* result) {
  if (image.width < 1 || image.height < 1 || !image.pixels || options.budget < 0) {
    return OPTIMAL_ERR_ARGUMENT;
  }
  Work work;
  if (work_init(image, options, &work) != 0) return OPTIMAL_ERR_NOMEM;
  DecodedImage picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = allocate_zeroed<uint8_t>(3 * work.pixels);
  Block<uint16_t> encoded = allocate_zeroed<uint16_t>(work.pixels);
  if (!picture.pixels || !encoded) return OPTIMAL_ERR_NOMEM;

  // The nearest colours first: when they fit, nothing else is needed.
  OptimalResult fit;
  for (size_t i = 0; i < work.pixels; ++i) {
    const uint8_t* p = image.pixels.get() + 3 * i;
    const double sum[3] = {double(p[0]), double(p[1]), double(p[2])};
    double unused = 0;
    from_rgb565(best_word(sum, 1, &unused), picture.pixels.get() + 3 * i);
  }
  fit.words = encode_startup_image(picture, encoded.get()).count;
  if (fit.words <= options.budget) {
    fit.fitted_as_it_was = true;
    *out = std::move(picture);
    *result = fit;
    return 0;
  }

  Pass lo, hi, trial;
  if (pass_init(work, &lo) != 0 || pass_init(work, &hi) != 0 || pass_init(work, &trial) != 0) {
    return OPTIMAL_ERR_NOMEM;
  }
  search_lambda(work, options.budget, &lo, &hi, &trial);
  // The search's passes are few; when none of them came within the budget
  // (the feedback's words can fall far more slowly with the price than the
  // first estimate says), the price rises until a pass does: at LAMBDA_MAX
  // every row is its fewest runs.
  for (double lambda = lo.lambda > 0 ? lo.lambda : LAMBDA_START;
       hi.lambda <= 0 && lambda < LAMBDA_MAX;) {
    lambda = std::min(lambda * 16, LAMBDA_MAX);
    run_pass(work, lambda, &trial, nullptr, nullptr);
    swap_passes(trial.total <= options.budget ? hi : lo, trial);
  }
  Pass* chosen = &hi;
  if (hi.lambda <= 0) {
    chosen = &lo;  // nothing fits
  } else if (fill_budget(work, options.budget, &hi, &lo) != 0) {
    return OPTIMAL_ERR_NOMEM;
  }
  render(chosen->codes.get(), work.pixels, picture.pixels.get());
  fit.words = static_cast<int32_t>(chosen->total);
  fit.lambda = chosen->lambda;
  fit.trials = work.trials;
  *out = std::move(picture);
  *result = fit;
  return 0;
}
