// SPDX-License-Identifier: MIT
// The rate-distortion coder: for a picture, the startup-image stream that the
// device decodes closest to it within the word budget.
//
// The format codes each row by itself (screen/startup_image.h). A row's code
// is a segmentation of its pixels into literals (one pixel, one word) and
// runs (2 to MAX_RUN pixels, two words), each segment shown in one RGB565
// colour. The row coder finds, for a row and a price lambda, the
// segmentation and colours of least
//
//     distortion + lambda * words
//
// where distortion is the squared error over the three 8-bit channels of
// what the device shows against the row's target. Exactly, by a dynamic
// programme over the row's end points:
//   - a segment's best colour is, channel by channel, the device level
//     nearest the mean of its pixels, so prefix sums of the target and of
//     its squares give any segment's cost in O(1);
//   - a colour whose low byte is RUN_MARKER would be read as a marker and is
//     never used: of its neighbours one level away in green or in blue the
//     one of least error takes its place, so the result converts with no
//     0xCD change;
//   - a candidate start i is dropped once cost(i) + D(i, j) >= cost(j) for
//     some end j: any longer segment from i then costs at least as much as
//     the same end reached through j (D only grows when a segment is split
//     off, whatever colours are allowed), and a start more than MAX_RUN back
//     can no longer begin a run.
// The optimum never leaves two neighbouring segments of one colour that the
// encoder would code in fewer words (they would cost less joined), so the
// words it counts are the encoder's words for the decoded row.
//
// The picture coder takes one lambda for the whole picture (a Lagrangian
// allocation across rows), searched so that the total is as close to the
// budget as it can be without passing it. A first price comes from the plain
// code of every 12th row (with feedback, corrected by how many more words
// the feedback takes on every 6th band); then a bracket of two prices, one
// fitting and one not, is found along the measured slope of words over price
// and narrowed by interpolation in log lambda until one end is near the
// budget. What the fitting end leaves is spent with the other end's codes,
// most distortion saved per extra word first: with feedback whole bands
// first (each band is a chain of its own), then single rows. A picture
// whose nearest RGB565 colours fit as they are comes back at them.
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
// Threads: std::thread, `threads` of them (0: as many as the machine has
// cores); 1 starts none, so a build without threads runs the same code. The
// result is the same for every thread count.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"
#include "screen/startup_image.h"

// Rows a feedback band codes in sequence; the unit of parallel work.
constexpr int32_t FEEDBACK_BAND_ROWS = 24;

constexpr int OPTIMAL_ERR_NOMEM = -1;
constexpr int OPTIMAL_ERR_ARGUMENT = -2;

// How the error of one row feeds the target of the next.
// The defaults were chosen on the picture benchmark (bench/fit_pictures) by
// butteraugli's 3-norm against the cost in PSNR: the eye sees the luma of
// the row-to-row dither, and passing the chroma down costs squared error for
// little to see; a narrow window keeps the feedback from smearing edges.
// SSIM falls as butteraugli does (0.860 at 4.25, 0.848 at 4.04 by strength
// alone), and none of these moved that line on the benchmark's set:
//   - strength scaled down where the picture's luma gradient is steep
//     (1 / (1 + (a / T)^2), T = 2..16): SSIM 0.864..0.852 at butteraugli
//     4.58..4.22, worse than a lower strength everywhere;
//   - the feedback in the colour of each segment only, the segmentation the
//     plain row's: butteraugli 4.76 (the plain optimum's 4.78);
//   - channel weights in the row coder's error (blue 0.4, green 2, red 0.8):
//     butteraugli 4.01, SSIM unchanged, 0.33 dB below the plain optimum;
//   - a price bonus for a run that starts where one of the row above
//     starts (0.1 to 0.6 lambda): SSIM +0.002 at most, butteraugli worse.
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
  double lambda = 0;      // the price the rows were coded at; 0 when the picture fit as it was
  int32_t trials = 0;     // passes over the picture in the search
  bool fitted_as_it_was = false;
};

// Codes `image` (width, height >= 1). Returns 0 with the device's picture in
// *out (every pixel a widened RGB565 colour, no word with low byte
// RUN_MARKER) and its figures in *result, or an OPTIMAL_ERR status with both
// untouched. When even one run a row exceeds the budget, the result is that
// and exceeds it (at 800 x 600 it never does).
int fit_optimal(const DecodedImage& image, const OptimalOptions& options, DecodedImage* out,
                OptimalResult* result);

// ---- The row coder, for the picture coder and its tests.

// Working memory of the row coder for rows of up to `capacity` pixels.
struct RowScratch {
  int32_t capacity = 0;
  Block<double> prefix;   // 4 per end point: blue, green, red, sum of squares
  Block<double> cost;     // best cost of each end point
  Block<double> seg;      // D(i, j) of the live starts at the current end
  Block<int32_t> from;    // the start of the last segment of each end point's best code
  Block<int32_t> live;    // the candidate starts
};

// 0, or OPTIMAL_ERR_NOMEM.
int row_scratch_init(int32_t capacity, RowScratch* scratch);

struct RowCode {
  double distortion = 0;  // squared error of the code against the target
  int32_t words = 0;      // encoded words
};

// Codes one row of n pixels (1 <= n <= scratch capacity). `target` holds
// n pixels of blue, green, red (any real values; the device's levels are
// 0..255); words[0..n-1] receives each pixel's RGB565 word. Runs are at most
// max_run pixels (2..MAX_RUN; smaller only to test the limit on short rows).
// lambda > 0.
RowCode code_row(const float* target, int32_t n, double lambda, int32_t max_run,
                 RowScratch* scratch, uint16_t* words);

// The RGB565 word of least squared error for the mean of n pixels whose
// channel sums (blue, green, red) are `sum`, never one with low byte
// RUN_MARKER. Adds to *offset the error beyond the sum of squares' part:
// the segment's distortion is (sum of squares) + *offset.
uint16_t best_word(const double sum[3], int32_t n, double* offset);
