// SPDX-License-Identifier: MIT
#include "fit/row_service.h"

#include "fit/coder_parts.h"

// Keeps one fit's working data alive between calls, so that jobs can be coded singly.
// row_service_begin builds the state and points service->rows into its pass; row_service_code then
// writes each job's rows through that same pass. A successful begin must therefore come before any
// job.
struct RowServiceState {
  Work work;
  Pass pass;
};

RowService::RowService() = default;
RowService::~RowService() = default;

int row_service_begin(const DecodedImage& image, const OptimalOptions& options,
                      RowService* service) {
  // Dropped before the checks, so that a failed begin leaves no state and row_service_code refuses
  // jobs.
  service->state.reset();
  service->rows = RowArrays();
  if (image.width < 1 || image.height < 1 || !image.pixels) return FIT_ERR_ARGUMENT;
  std::unique_ptr<RowServiceState> state(new (std::nothrow) RowServiceState);
  if (!state) return FIT_ERR_NOMEM;
  OptimalOptions one = options;
  one.threads = 1;
  if (work_init(image, one, &state->work) != 0 || pass_init(state->work, &state->pass) != 0) {
    return FIT_ERR_NOMEM;
  }
  service->rows.width = image.width;
  service->rows.codes = state->pass.codes.get();
  service->rows.words = state->pass.words.get();
  service->rows.distortion = state->pass.distortion.get();
  service->rows.targets = state->pass.targets.get();
  // Moving the pointer leaves the state where it is on the heap.
  service->state = std::move(state);
  return 0;
}

int row_service_code(RowService* service, double lambda, const RowJob& job) {
  if (!service->state) return FIT_ERR_ARGUMENT;
  Work& work = service->state->work;
  // end is exclusive: with height 10, first 9 and end 10 code the last row.
  if (job.first < 0 || job.end <= job.first || job.end > work.height ||
      (job.fed && !work.feedback)) {
    return FIT_ERR_ARGUMENT;
  }
  code_jobs(work, lambda, &job, 1, &service->state->pass);
  return 0;
}
