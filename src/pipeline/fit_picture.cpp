// SPDX-License-Identifier: MIT
#include "pipeline/fit_picture.h"

#include "pipeline/convert.h"

// Places, fits and trial-converts a picture, returning at the first failure; the placing and
// fitting statuses are stored before they are tested.
int fit_placed_picture(RgbaImage* picture, const Placement& placement, const FitOptions& options,
                       FittedPicture* result) {
  result->place_status = place_picture(*picture, placement, &result->placed);
  if (result->place_status != 0) return FIT_PICTURE_ERR_PLACE;
  picture->pixels.reset();
  result->fit_status = fit_startup_image(result->placed, options, &result->fitted, &result->fit);
  if (result->fit_status != 0) return FIT_PICTURE_ERR_FIT;
  Conversion conversion;
  const int converted = convert_picture(result->fitted, &conversion);
  if (converted == CONVERT_ERR_NOMEM) return CONVERT_ERR_NOMEM;
  // Changed colours are refused even when the conversion succeeded; the trial's image is dropped
  // on return.
  if (converted != CONVERT_OK || conversion.encoded.colors_changed) return FIT_PICTURE_ERR_CONVERT;
  return FIT_PICTURE_OK;
}
