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
#include "fit/status.h"


// Prefix sums of a row's target: b[i], g[i], r[i] the channel sums of
// pixels [0, i), q[i] the sum of their squares.
struct RowPrefix {
  double* b = nullptr;
  double* g = nullptr;
  double* r = nullptr;
  double* q = nullptr;
};

// The search's candidate starts, in order: each start, its best cost, D of
// the segment from it to the last end, and its prefix sums.
struct RowLive {
  double* start = nullptr;
  double* cost = nullptr;
  double* seg = nullptr;
  double* b = nullptr;
  double* g = nullptr;
  double* r = nullptr;
  double* q = nullptr;
};

// Room past the live starts, for the paths that read several at once.
constexpr int32_t LIVE_PADDING = 8;

// Working memory of the row coder for rows of up to `capacity` pixels.
struct RowScratch {
  int32_t capacity = 0;
  Block<double> memory;   // the arrays below
  RowPrefix prefix;       // capacity + 1 each
  RowLive live;           // capacity + 1 + LIVE_PADDING each
  double* cost = nullptr;  // best cost of each end point
  Block<int32_t> from;    // the start of the last segment of each end point's best code
};

// 0, or FIT_ERR_NOMEM.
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

// best_word of one pixel (blue, green, red), by table.
uint16_t nearest_word(const uint8_t* pixel);

// The ways the search over a row's end points runs: one start at a time,
// or several at once with the processor's vectors (SSE2, which every
// x86-64 has; AVX2, where a CPUID check finds it; WebAssembly's SIMD128).
// Every way gives the same codes.
enum class RowPath { SCALAR, SSE2, AVX2, SIMD128 };

// Whether this build, on this processor, has the path.
bool row_path_available(RowPath path);

// The path code_row takes: the widest available, unless one was forced.
RowPath row_path();

// Makes code_row take `path` from now on (for the tests and benchmarks).
// False, with nothing changed, when the path is not available.
bool row_path_force(RowPath path);
