// SPDX-License-Identifier: MIT
#include "fit/optimal.h"

#include <utility>

#include "fit/coder_parts.h"

namespace {

void render(const uint16_t* codes, size_t pixels, uint8_t* out) {
  for (size_t i = 0; i < pixels; ++i) from_rgb565(codes[i], out + 3 * i);
}

}  // namespace

int fit_optimal(const DecodedImage& image, const OptimalOptions& options, DecodedImage* out,
                OptimalResult* result) {
  if (image.width < 1 || image.height < 1 || !image.pixels || options.budget < 0) {
    return FIT_ERR_ARGUMENT;
  }
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  DecodedImage picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = allocate_zeroed<uint8_t>(3 * pixels);
  if (!picture.pixels) return FIT_ERR_NOMEM;

  // The nearest colours first: when they fit, nothing else is needed.
  OptimalResult fit;
  {
    Block<uint16_t> encoded = allocate_zeroed<uint16_t>(pixels);
    if (!encoded) return FIT_ERR_NOMEM;
    for (size_t i = 0; i < pixels; ++i) {
      from_rgb565(nearest_word(image.pixels.get() + 3 * i), picture.pixels.get() + 3 * i);
    }
    fit.words = encode_startup_image(picture, encoded.get()).count;
  }
  if (fit.words <= options.budget) {
    fit.fitted_as_it_was = true;
    *out = std::move(picture);
    *result = fit;
    return 0;
  }

  Work work;
  if (work_init(image, options, &work) != 0) return FIT_ERR_NOMEM;
  work.helped = row_helpers_begin(image, options) > 0;
  Pass lo, hi, trial;
  if (pass_init(work, &lo) != 0 || pass_init(work, &hi) != 0 || pass_init(work, &trial) != 0) {
    return FIT_ERR_NOMEM;
  }
  search_price(work, options.budget, &lo, &hi, &trial);
  Pass* chosen = &hi;
  if (hi.lambda <= 0) {
    chosen = &lo;  // nothing fits
  } else if (fill_budget(work, options.budget, &hi, &lo) != 0) {
    return FIT_ERR_NOMEM;
  }
  render(chosen->codes.get(), work.pixels, picture.pixels.get());
  fit.words = static_cast<int32_t>(chosen->total);
  fit.lambda = chosen->lambda;
  fit.trials = work.trials;
  *out = std::move(picture);
  *result = fit;
  return 0;
}
