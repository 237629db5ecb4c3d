// SPDX-License-Identifier: MIT
// The page's row helpers (fit/row_helpers.h): other workers of the page,
// each with its own copy of this module and of the picture, reached through
// the worker's `corvaneRowHelpers` (worker.js). Coding waits for their
// answers without blocking the worker (the module is built with Asyncify),
// so the fit's search goes on where it left off once every job is back.
// A helper's own side is cw_rows_begin and cw_rows_code.
#include <emscripten.h>

#include <cstring>

#include "fit/row_helpers.h"
#include "fit/row_service.h"
#include "web/corvane_web.h"

namespace {

// Posts the picture (3 bytes a pixel) and the options to every helper;
// returns how many there are.
EM_JS(int32_t, post_rows_begin,
      (const uint8_t* pixels, int32_t width, int32_t height, int32_t feedback, float strength,
       float chroma, int32_t radius, float limit), {
  const helpers = globalThis.corvaneRowHelpers;
  if (!helpers || !helpers.ports.length) return 0;
  return helpers.begin(HEAPU8.slice(pixels, pixels + 3 * width * height), width, height,
    { feedback, strength, chroma, radius, limit });
});

// Sends the jobs (first, end, fed: three words each) and writes each one's
// rows as they come back. 0, or 1 when a helper could not code its share.
EM_ASYNC_JS(int32_t, code_rows_elsewhere,
            (double lambda, const int32_t* jobs, int32_t count, int32_t width, uint16_t* codes,
             int32_t* words, double* distortion, float* targets), {
  const list = [];
  for (let k = 0; k < count; k++) {
    const at = (jobs >> 2) + 3 * k;
    list.push([HEAP32[at], HEAP32[at + 1], HEAP32[at + 2]]);
  }
  const parts = await globalThis.corvaneRowHelpers.code(lambda, list);
  if (!parts) return 1;
  for (const p of parts) {
    HEAPU16.set(p.codes, (codes >> 1) + p.first * width);
    HEAP32.set(p.words, (words >> 2) + p.first);
    HEAPF64.set(p.distortion, (distortion >> 3) + p.first);
    if (p.targets) HEAPF32.set(p.targets, (targets >> 2) + 3 * p.first * width);
  }
  return 0;
});

RowService service;  // a helper's

}  // namespace

int32_t row_helpers_begin(const DecodedImage& image, const OptimalOptions& options) {
  const FeedbackTuning& t = options.tuning;
  return post_rows_begin(image.pixels.get(), image.width, image.height, options.feedback ? 1 : 0,
                         t.strength, t.chroma_strength, t.radius, t.limit);
}

int row_helpers_code(double lambda, const RowJob* jobs, int32_t count, const RowArrays& to) {
  static_assert(sizeof(RowJob) == 3 * sizeof(int32_t), "a job is three words");
  return code_rows_elsewhere(lambda, reinterpret_cast<const int32_t*>(jobs), count, to.width,
                             to.codes, to.words, to.distortion, to.targets);
}

int cw_rows_begin(const uint8_t* pixels, int32_t width, int32_t height, int32_t feedback,
                  float strength, float chroma, int32_t radius, float limit) {
  if (width < 1 || height < 1) return CW_ERR_ARGUMENT;
  DecodedImage image;
  image.width = width;
  image.height = height;
  const size_t bytes = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
  image.pixels = allocate_zeroed<uint8_t>(bytes);
  if (!image.pixels) return CW_ERR_NOMEM;
  std::memcpy(image.pixels.get(), pixels, bytes);
  OptimalOptions options;
  options.feedback = feedback != 0;
  options.tuning.strength = strength;
  options.tuning.chroma_strength = chroma;
  options.tuning.radius = radius;
  options.tuning.limit = limit;
  const int status = row_service_begin(image, options, &service);
  return status == 0 ? CW_OK : status == FIT_ERR_NOMEM ? CW_ERR_NOMEM : CW_ERR_ARGUMENT;
}

int cw_rows_code(double lambda, int32_t first, int32_t end, int32_t fed) {
  RowJob job;
  job.first = first;
  job.end = end;
  job.fed = fed;
  return row_service_code(&service, lambda, job) == 0 ? CW_OK : CW_ERR_ARGUMENT;
}

const uint16_t* cw_rows_codes() { return service.rows.codes; }
const int32_t* cw_rows_words() { return service.rows.words; }
const double* cw_rows_distortion() { return service.rows.distortion; }
const float* cw_rows_targets() { return service.rows.targets; }
