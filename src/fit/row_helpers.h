// SPDX-License-Identifier: MIT
// Helpers that code a fit's rows elsewhere: the page's Web Workers, each
// with its own copy of the picture. The programs have none (their threads
// share the fit's memory); row_helpers_none.cpp says so, and the page's
// build links its own in its place.
//
// A helper codes a job exactly as the fit would (row_service.h), so the
// result is the same whoever codes it.
#pragma once

#include <cstdint>

#include "fit/optimal.h"

// A stretch of rows coded at one price: fed (a band: each row's target the
// picture's row plus the feedback of the row above, the first row's from
// the plain code of the row above it), or each row plain.
struct RowJob {
  int32_t first = 0;
  int32_t end = 0;  // past the last row
  int32_t fed = 0;  // 1: fed, 0: plain
};

// Where a pass keeps its rows (each an array of the whole picture's).
struct RowArrays {
  int32_t width = 0;
  uint16_t* codes = nullptr;    // width a row
  int32_t* words = nullptr;     // one a row
  double* distortion = nullptr; // one a row
  float* targets = nullptr;     // 3 * width a row; written for fed jobs
};

// Gives the helpers the picture and the coding options of a fit; returns
// how many there are (0: none, the fit codes its rows itself).
int32_t row_helpers_begin(const DecodedImage& image, const OptimalOptions& options);
// Has the helpers code `jobs` (no two share a row) at `lambda` into the
// arrays. 0, or nonzero when they could not: the fit then codes them itself.
int row_helpers_code(double lambda, const RowJob* jobs, int32_t count, const RowArrays& to);
