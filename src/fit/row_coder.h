// SPDX-License-Identifier: MIT
// The optimal coder's row coder (optimal.h has the whole coder): for one
// row and a price lambda, the segmentation and colours of least
//
//     distortion + lambda * words
//
// where distortion is the squared error over the three 8-bit channels of
// what the device shows against the row's target. A row's code is a
// segmentation of its pixels into literals (one pixel, one word) and runs
// (2 to MAX_RUN pixels, two words), each segment shown in one RGB565 colour.
// Exactly, by a dynamic programme over the row's end points:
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
#pragma once

#include <cstdint>

#include "base/memory.h"

constexpr int OPTIMAL_ERR_NOMEM = -1;
constexpr int OPTIMAL_ERR_ARGUMENT = -2;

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
