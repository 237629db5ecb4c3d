// SPDX-License-Identifier: MIT
#include "fit/optimal.h"

#include <algorithm>
#include <utility>

#include "fit/coder_parts.h"

namespace {

// Codes a picture for the device within a word budget, trying the cheap answer first. If the
// nearest colours already fit, they are returned at once; otherwise a price search leaves two
// passes, the fitting one is topped up with codes from the other, and the chosen codes are widened
// into the output buffer. Everything is built in locals, and the caller's objects are written just
// before a success return, so a failure leaves them untouched.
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

  // The nearest colours first: when they fit, nothing else is needed. They
  // are made and counted a band of rows at a time, so that a picture whose
  // words pass the budget is known not to fit as soon as they do.
  OptimalResult fit;
  {
    constexpr int32_t BAND = 24;
    const size_t row_bytes = 3 * static_cast<size_t>(image.width);
    // An early stop leaves the rows below unwritten, which does no harm because render fills the
    // buffer again from the chosen codes.
    for (int32_t top = 0; top < image.height && fit.words <= options.budget; top += BAND) {
      const int32_t rows = std::min(BAND, image.height - top);
      const uint8_t* from = image.pixels.get() + row_bytes * static_cast<size_t>(top);
      uint8_t* to = picture.pixels.get() + row_bytes * static_cast<size_t>(top);
      const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(rows);
      for (size_t i = 0; i < count; ++i) from_rgb565(nearest_word(from + 3 * i), to + 3 * i);
      // Only what the earlier bands left of the budget is passed on, so the count can stop inside
      // a band.
      const int32_t words = count_startup_words(to, image.width, rows, options.budget - fit.words);
      if (words < 0) return FIT_ERR_NOMEM;
      fit.words += words;
    }
  }
  if (fit.words <= options.budget) {
    // lambda and trials keep their zeros here: no price was searched.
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
  // hi is the end that fits, lo the one that passes the budget and lends its codes to the fill.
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
