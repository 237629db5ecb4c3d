// SPDX-License-Identifier: MIT
// The programs' fit has no helpers: its threads share its memory.
#include "fit/row_helpers.h"

int32_t row_helpers_begin(const DecodedImage&, const OptimalOptions&) { return 0; }

int row_helpers_code(double, const RowJob*, int32_t, const RowArrays&) { return 1; }
