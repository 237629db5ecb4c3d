// SPDX-License-Identifier: MIT
// The passes over the picture at one price: plain rows, or bands of rows
// with each row's error fed down to the next.
#include <algorithm>
#include <thread>

#include "fit/coder_parts.h"

namespace {

// error = target - what the device shows for `codes`.
void row_error(const float* target, const uint16_t* codes, int32_t n, float* error) {
  for (int32_t c = 0; c < n; ++c) {
    uint8_t shown[3];
    from_rgb565(codes[c], shown);
    // Each pixel takes three floats in the order from_rgb565 writes its channels. A positive error
    // means the device shows too little of that channel.
    for (int k = 0; k < 3; ++k) error[3 * c + k] = target[3 * c + k] - shown[k];
  }
}

// feedback = the error averaged over 2 radius + 1 pixels (fewer at the
// row's ends), its luma (0.299 R + 0.587 G + 0.114 B) times strength and
// the rest times chroma_strength, held within +-limit.
void smooth_feedback(const float* error, int32_t n, const FeedbackTuning& t, float* feedback) {
  // A negative radius counts as 0, which leaves each pixel's own error as its average.
  const int32_t radius = std::max(t.radius, 0);
  const double strength = t.strength, chroma = t.chroma_strength;
  double sum[3] = {0, 0, 0};
  int32_t lo = 0, hi = 0;  // the window [lo, hi)
  auto put = [&](int32_t c, double scale) {
    // Channel 0 is blue and channel 2 red, so the luma weights stand in the reverse of the R, G, B
    // order.
    const double luma = scale * (0.114 * sum[0] + 0.587 * sum[1] + 0.299 * sum[2]);
    for (int k = 0; k < 3; ++k) {
      // The averaged error is split into its luma and what is left of the channel, each with its
      // own gain. A grey error of 10 in all three channels has luma 10 and nothing left over, so
      // only strength acts on it.
      const double v = strength * luma + chroma * (scale * sum[k] - luma);
      feedback[3 * c + k] = std::clamp(static_cast<float>(v), -t.limit, t.limit);
    }
  };
  // Where the whole window lies in the row, one pixel comes in and one goes
  // out each step (the same sums, in the same order, as at the ends).
  const int32_t inside_from = radius + 1, inside_to = n - radius;  // [from, to)
  // The range starts at radius + 1 because a step inside also drops pixel c - radius - 1, which
  // must exist. With radius 2 and n = 10 it is [3, 8): c = 3 adds pixel 5 and drops pixel 0, and c
  // = 7 adds pixel 9 and drops pixel 4. In a row too short for this the range is empty and the
  // code for the ends does all the work.
  const double inside_scale = 1.0 / (2 * radius + 1);
  for (int32_t c = 0; c < n; ++c) {
    if (c >= inside_from && c < inside_to) {
      const float* in = error + 3 * (c + radius);
      const float* out = error + 3 * (c - radius - 1);
      for (int k = 0; k < 3; ++k) {
        sum[k] += in[k];
        sum[k] -= out[k];
      }
      // The window's bounds are kept up to date here too, because the code for the right end goes
      // on from them.
      hi = c + radius + 1;
      lo = c - radius;
      put(c, inside_scale);
      continue;
    }
    // At the ends the window is cut to the row and the sum divided by the pixels really in it:
    // with radius 2 and at least three pixels, c = 0 averages [0, 3). Pixel c itself is always
    // inside, so the divisor is never 0.
    const int32_t want_hi = std::min(n, c + radius + 1), want_lo = std::max(0, c - radius);
    for (; hi < want_hi; ++hi) {
      for (int k = 0; k < 3; ++k) sum[k] += error[3 * hi + k];
    }
    for (; lo < want_lo; ++lo) {
      for (int k = 0; k < 3; ++k) sum[k] -= error[3 * lo + k];
    }
    put(c, 1.0 / (hi - lo));
  }
}

}  // namespace

// The targets are allocated only with feedback, so code that serves both kinds of pass has to test
// for them.
int pass_init(const Work& work, Pass* pass) {
  pass->codes = allocate_zeroed<uint16_t>(work.pixels);
  pass->words = allocate_zeroed<int32_t>(static_cast<size_t>(work.height));
  pass->distortion = allocate_zeroed<double>(static_cast<size_t>(work.height));
  if (work.feedback) pass->targets = allocate_zeroed<float>(3 * work.pixels);
  if (!pass->codes || !pass->words || !pass->distortion || (work.feedback && !pass->targets)) {
    return FIT_ERR_NOMEM;
  }
  return 0;
}

// The search keeps a trial by swapping it into lo or hi, and the trial gets the displaced arrays
// to overwrite. The price must move along with them, since the search reads a lambda of 0 as an
// end not found yet.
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
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread
  // below.
  if (threads <= 0) threads = static_cast<int32_t>(std::thread::hardware_concurrency());
  thread_pool_start(std::max(threads, 1), &work->pool);
  work->feedback = options.feedback;
  work->tuning = options.tuning;
  work->source = allocate_zeroed<float>(3 * work->pixels);
  // One job per row is the most a pass lists, so the code that fills this array needs no bounds
  // check.
  work->jobs = allocate_zeroed<RowJob>(static_cast<size_t>(work->height));
  if (!work->source || !work->jobs) return FIT_ERR_NOMEM;
  for (size_t i = 0; i < 3 * work->pixels; ++i) work->source[i] = image.pixels[i];
  try {
    // Sized by the pool's own thread count, because code_jobs indexes the workers with the number
    // parallel_for hands it.
    work->workers.resize(static_cast<size_t>(work->pool.threads));
  } catch (...) {
    return FIT_ERR_NOMEM;
  }
  const size_t row = 3 * static_cast<size_t>(work->width);
  for (Worker& w : work->workers) {
    if (row_scratch_init(work->width, &w.scratch) != 0) return FIT_ERR_NOMEM;
    w.feedback = allocate_zeroed<float>(row);
    w.error = allocate_zeroed<float>(row);
    w.seed = allocate_zeroed<uint16_t>(static_cast<size_t>(work->width));
    if (!w.feedback || !w.error || !w.seed) return FIT_ERR_NOMEM;
  }
  return 0;
}

// A plain row reads only the source and writes only its own part of the pass, so rows can be coded
// in any order and by any worker.
void code_plain_row(Work& work, int32_t r, double lambda, Worker& w, Pass* pass) {
  const size_t at = static_cast<size_t>(r) * static_cast<size_t>(work.width);
  const RowCode code = code_row(work.source.get() + 3 * at, work.width, lambda, MAX_RUN,
                                &w.scratch, pass->codes.get() + at);
  pass->words[r] = code.words;
  pass->distortion[r] = code.distortion;
}

void code_fed_rows(Work& work, int32_t first, int32_t end, double lambda, Worker& w, Pass* pass) {
  const int32_t width = work.width;
  const size_t row = 3 * static_cast<size_t>(width);
  std::fill(w.feedback.get(), w.feedback.get() + row, 0.0f);
  // The band does not wait for the one above: it codes the row above plainly into the worker's
  // seed and takes the feedback from that. The result therefore does not depend on which band
  // finishes first. The seed's codes never enter the pass, and row 0 starts with no feedback.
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
      // The error is measured against the target, not the source, so what a row could not show of
      // the feedback it received is passed on as well.
      row_error(target, codes, width, w.error.get());
      smooth_feedback(w.error.get(), width, work.tuning, w.feedback.get());
    }
  }
}

// Copies the rows [first, end) but not the total, which the caller must add up afterwards.
void copy_pass_rows(const Work& work, const Pass& from, int32_t first, int32_t end, Pass* to) {
  const size_t a = static_cast<size_t>(first) * static_cast<size_t>(work.width);
  const size_t b = static_cast<size_t>(end) * static_cast<size_t>(work.width);
  std::copy(from.codes.get() + a, from.codes.get() + b, to->codes.get() + a);
  if (from.targets && to->targets) {
    std::copy(from.targets.get() + 3 * a, from.targets.get() + 3 * b, to->targets.get() + 3 * a);
  }
  for (int32_t r = first; r < end; ++r) {
    to->words[r] = from.words[r];
    to->distortion[r] = from.distortion[r];
  }
}

// The jobs run at the same time and write into the same arrays, so no two of them may share a row.
void code_jobs(Work& work, double lambda, const RowJob* jobs, int32_t count, Pass* pass) {
  if (count <= 0) return;
  if (work.helped) {
    RowArrays to;
    to.width = work.width;
    to.codes = pass->codes.get();
    to.words = pass->words.get();
    to.distortion = pass->distortion.get();
    to.targets = pass->targets.get();
    if (row_helpers_code(lambda, jobs, count, to) == 0) return;
    work.helped = false;  // they failed: the fit codes on alone
  }
  // After a failure of the helpers every job is coded here, whatever they had already written.
  parallel_for(&work.pool, count, [&](int32_t k, int32_t worker) {
    const RowJob& job = jobs[k];
    Worker& w = work.workers[static_cast<size_t>(worker)];
    if (job.fed) {
      code_fed_rows(work, job.first, job.end, lambda, w, pass);
    } else {
      for (int32_t r = job.first; r < job.end; ++r) code_plain_row(work, r, lambda, w, pass);
    }
  });
}

void run_pass(Work& work, double lambda, Pass* pass, const Pass* lo, const Pass* hi) {
  ++work.trials;
  if (work.feedback) {
    // With feedback lo and hi are not used: a row's target depends on the rows coded above it, so
    // equal words at both ends do not settle its code.
    run_bands(work, lambda, nullptr, *pass, pass);
    return;
  }
  pass->lambda = lambda;
  // A row each: the rows of equal words at both ends keep hi's code.
  RowJob* jobs = work.jobs.get();
  int32_t count = 0;
  for (int32_t r = 0; r < work.height; ++r) {
    // A row with 12 words at both prices is taken to need 12 at a price between them and is
    // copied, while one with 14 and 12 is coded again. This counts on lambda lying between the
    // two.
    if (lo != nullptr && hi != nullptr && lo->words[r] == hi->words[r]) {
      copy_pass_rows(work, *hi, r, r + 1, pass);
    } else {
      jobs[count++] = {r, r + 1, 0};
    }
  }
  code_jobs(work, lambda, jobs, count, pass);
  int64_t total = 0;
  for (int32_t r = 0; r < work.height; ++r) total += pass->words[r];
  pass->total = total;
}

void run_bands(Work& work, double lambda, const uint8_t* chosen, const Pass& from, Pass* pass) {
  pass->lambda = lambda;
  // Rounded up, so that leftover rows form a shorter last band, which is cut at the picture's
  // height.
  const int32_t bands = (work.height + FEEDBACK_BAND_ROWS - 1) / FEEDBACK_BAND_ROWS;
  RowJob* jobs = work.jobs.get();
  int32_t count = 0;
  for (int32_t band = 0; band < bands; ++band) {
    if (chosen == nullptr || chosen[band]) {
      const int32_t first = band * FEEDBACK_BAND_ROWS;
      jobs[count++] = {first, std::min(work.height, first + FEEDBACK_BAND_ROWS), 1};
    }
  }
  code_jobs(work, lambda, jobs, count, pass);
  // When from is the pass itself, the bands not chosen are already in place. search_fed relies on
  // this to code the remaining bands into the same trial.
  if (&from != pass && chosen != nullptr) {
    parallel_for(&work.pool, bands, [&](int32_t band, int32_t) {
      if (chosen[band]) return;
      const int32_t first = band * FEEDBACK_BAND_ROWS;
      copy_pass_rows(work, from, first, std::min(work.height, first + FEEDBACK_BAND_ROWS), pass);
    });
  }
  // Added up over all rows, since copied bands count towards the budget like coded ones.
  int64_t total = 0;
  for (int32_t r = 0; r < work.height; ++r) total += pass->words[r];
  pass->total = total;
}
