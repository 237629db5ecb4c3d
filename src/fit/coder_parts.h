// SPDX-License-Identifier: MIT
// The optimal coder's parts beyond the row coder, for optimal.cpp: the
// passes over the picture at one price (passes.cpp), the price search
// (price_search.cpp) and the fill of what the budget leaves (fill.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "base/thread_pool.h"
#include "fit/optimal.h"
#include "fit/row_helpers.h"

// One pass over the picture at one price.
struct Pass {
  double lambda = 0;
  int64_t total = 0;          // words
  Block<uint16_t> codes;      // each pixel's word
  Block<int32_t> words;       // of each row
  Block<double> distortion;   // of each row, against its target
  Block<float> targets;       // each row's target (feedback only)
};

// One thread's working memory.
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
  ThreadPool pool;
  bool feedback = false;
  FeedbackTuning tuning;
  Block<float> source;  // the picture as floats, blue, green, red
  std::vector<Worker> workers;  // one a thread of the pool
  int32_t trials = 0;   // passes over the whole picture so far
  bool helped = false;  // rows are coded by helpers (row_helpers.h)
  Block<RowJob> jobs;   // room for a job a row, for the passes to list theirs
};

// ---- passes.cpp

// Starts the pool and takes the working memory. 0, or FIT_ERR_NOMEM.
int work_init(const DecodedImage& image, const OptimalOptions& options, Work* work);
// 0, or FIT_ERR_NOMEM.
int pass_init(const Work& work, Pass* pass);
void swap_passes(Pass& a, Pass& b);
// Rows [first, end) of `from` into *to: codes, targets (where both have
// them), words and distortion; to->total is left for the caller.
void copy_pass_rows(const Work& work, const Pass& from, int32_t first, int32_t end, Pass* to);

// Row r coded alone at `lambda`, its target the picture's row.
void code_plain_row(Work& work, int32_t r, double lambda, Worker& w, Pass* pass);
// Codes every job (no two share a row) at `lambda` into *pass: the rows'
// codes, words and distortion, and their targets when fed. By the helpers
// when the fit has them, else on the pool; the result is the same.
void code_jobs(Work& work, double lambda, const RowJob* jobs, int32_t count, Pass* pass);
// The same for rows [first, end): the first row's feedback comes from the
// plain code of the row above it.
void code_fed_rows(Work& work, int32_t first, int32_t end, double lambda, Worker& w, Pass* pass);
// Codes the whole picture at `lambda` into *pass. In plain mode, when the
// bracket (lo, hi) is given, a row of equal word counts at both ends keeps
// hi's code: its words and distortion are the same at every price between.
void run_pass(Work& work, double lambda, Pass* pass, const Pass* lo, const Pass* hi);

// With feedback: codes the bands marked in `chosen` (one byte a band; null:
// every band) at `lambda` into *pass, and copies the others from `from`
// (`from` may be *pass itself: the others are then kept). The bands are
// coded independently, so a pass whose every band was coded at one price,
// in any number of calls, is run_pass's at that price. It does not count
// as a trial: the caller counts.
void run_bands(Work& work, double lambda, const uint8_t* chosen, const Pass& from, Pass* pass);

// ---- price_search.cpp

// Finds the price: lo over the budget (or at the highest price when nothing
// fits), hi within it (hi.lambda stays 0 when nothing fits); lo stays at
// lambda 0 when hi alone nearly fills the budget.
void search_price(Work& work, int64_t budget, Pass* lo, Pass* hi, Pass* trial);

// ---- fill.cpp

// Spends what hi leaves of the budget with lo's codes, most distortion saved
// per extra word first. 0, or FIT_ERR_NOMEM.
int fill_budget(Work& work, int64_t budget, Pass* hi, Pass* lo);
