// SPDX-License-Identifier: MIT
// The rate-distortion coder: for a picture, the startup-image stream that the
// device decodes closest to it within the word budget.
//
// Each row is coded by the row coder (row_coder.h): for a row and a price
// lambda, the segmentation and colours of least distortion + lambda * words.
//
// The picture coder takes one lambda for the whole picture (a Lagrangian
// allocation across rows), searched so that the total is as close to the
// budget as it can be without passing it. A first price comes from the plain
// code of every 24th row. With feedback, it is then calibrated on eight
// short bands of fed rows spread over the picture (a secant in log words
// over log price, which also measures the slope), and the full passes are
// two at most: the first aims a little under the budget and is kept alone
// when it nearly fills it; else the second re-codes, at a price on the other
// side of the budget, only as many of the first's bands, spread evenly, as
// the miss needs, and the rest of them too when those do not pass the
// budget, so that the two bracket it (only when both pass it does the
// search go on). Plain, a bracket of two prices is found along the measured
// slope and narrowed by interpolation in log lambda until one end is near
// the budget.
// What the fitting end leaves is spent with the other end's codes, most
// distortion saved per extra word first: with feedback whole bands first
// (each band is a chain of its own), then single rows. A picture whose
// nearest RGB565 colours fit as they are comes back at them.
//
// Two ways to take the rows' targets:
//   plain     each row's target is the picture's row: rows are independent,
//             coded in parallel, and a narrowed bracket recodes only the rows
//             whose word counts differ at its two ends (a row's words fall
//             monotonically with lambda, so the others keep their codes);
//   feedback  (for the eye) the plain optimum streaks: each row picks its
//             run boundaries and colours alone, and a gradient turns into
//             bands whose edges wander from row to row. Rows are coded top to
//             bottom in bands of FEEDBACK_BAND_ROWS; each row's target is the
//             picture's row plus a part of the row above's coding error,
//             smoothed along the row (a low-pass error diffusion, downwards
//             only). See FeedbackTuning. A band's first row takes the error
//             of the plain code of the row above it, so bands are
//             independent and coded in parallel, and the result does not
//             depend on the thread count.
//
// The parts: the row coder (row_coder.cpp), the passes over the picture at
// one price (passes.cpp), the price search (price_search.cpp) and the fill
// of what the budget leaves (fill.cpp); coder_parts.h joins them.
//
// Threads: one pool (base/thread_pool.h) of `threads` (0: as many as the
// machine has cores), started once for the whole fit; 1 starts none, so a
// build without threads runs the same code. The result is the same for
// every thread count. The page has no threads: its fit hands the rows to
// helpers instead (row_helpers.h), with the same result.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "fit/row_coder.h"
#include "screen/startup_image.h"

// Rows a feedback band codes in sequence; the unit of parallel work.
constexpr int32_t FEEDBACK_BAND_ROWS = 24;

// How the error of one row feeds the target of the next. The defaults were
// chosen on the picture benchmark (bench/fit_pictures) by butteraugli's
// 3-norm against the cost in PSNR; what else was tried, and what it gave,
// is in bench/feedback_tuning.md.
struct FeedbackTuning {
  float strength = 0.46f;         // part of the smoothed error's luma passed down
  float chroma_strength = 0.05f;  // part of the rest (the error less its luma in each channel)
  int32_t radius = 2;             // the error is averaged over 2 * radius + 1 pixels of the row
  float limit = 32.0f;            // the feedback added to a channel is held within +-limit
};

struct OptimalOptions {
  int32_t threads = 0;              // 0: the machine's cores
  bool feedback = true;             // false: the plain optimum
  FeedbackTuning tuning;
  int32_t budget = MAX_ENCODED_WORDS;  // words the result may take
};

struct OptimalResult {
  int32_t words = 0;      // encoded words of the result (the encoder's count)
  double lambda = 0;      // the price of the pass kept (with feedback, a second pass that
                          // re-coded only some bands keeps the first's codes in the
                          // others); 0 when the picture fit as it was
  int32_t trials = 0;     // passes over the picture in the search, a partial one counted whole
  bool fitted_as_it_was = false;
};

// Codes `image` (width, height >= 1). Returns 0 with the device's picture in
// *out (every pixel a widened RGB565 colour, no word with low byte
// RUN_MARKER) and its figures in *result, or a FIT_ERR status with both
// untouched. When even one run a row exceeds the budget, the result is that
// and exceeds it (at 800 x 600 it never does).
int fit_optimal(const DecodedImage& image, const OptimalOptions& options, DecodedImage* out,
                OptimalResult* result);
