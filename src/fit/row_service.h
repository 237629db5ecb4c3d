// SPDX-License-Identifier: MIT
// A helper's side of row_helpers.h: the picture and options of a fit, and
// its jobs coded one at a time, as the fit itself codes them.
#pragma once

#include <memory>

#include "fit/row_helpers.h"

struct RowServiceState;

struct RowService {
  std::unique_ptr<RowServiceState> state;
  RowArrays rows;  // where the jobs' rows are written (the picture's size)

  RowService();
  ~RowService();
  RowService(const RowService&) = delete;
  RowService& operator=(const RowService&) = delete;
};

// Takes the picture (width, height >= 1) and the options (one thread).
// 0, or FIT_ERR_ARGUMENT or FIT_ERR_NOMEM.
int row_service_begin(const DecodedImage& image, const OptimalOptions& options,
                      RowService* service);
// Codes one job into service->rows. 0, or FIT_ERR_ARGUMENT for a job
// outside the picture or before a picture.
int row_service_code(RowService* service, double lambda, const RowJob& job);
