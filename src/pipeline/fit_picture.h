// SPDX-License-Identifier: MIT
// corvane-fit's pipeline, from a decoded picture to the fitted screen that
// corvane converts as it is, which corvane-fit (src/cli/fit.cpp) and the web
// page (web/corvane_web.cpp) both run:
//
//   1. place_picture      the picture on the screen, as the placement says
//                         (fit/place.h); the picture's pixels are let go
//                         once it is placed
//   2. fit_startup_image  changed as little as it can be to fit the
//                         startup image (fit/fit.h), with the figures of
//                         the report
//   3. convert_picture    the last check before anything is written: the
//                         fitted picture codes within the startup image,
//                         with no colour the converter would change, by
//                         conversion's own stage (pipeline/convert.h)
//
// It prints nothing and knows no file names: a caller tells, from the
// status and how far the result got, what happened at which stage.
#pragma once

#include "bitmap/bitmap.h"
#include "fit/fit.h"
#include "fit/place.h"
#include "pipeline/status.h"

struct FittedPicture {
  DecodedImage placed;   // the picture on the screen, once placed
  DecodedImage fitted;   // the fitted picture, once fitted
  FitResult fit;         // its figures, once fitted
  int place_status = 0;  // place_picture's status
  int fit_status = 0;    // fit_startup_image's status
};

// Runs the three stages on *picture (width and height >= 1), whose pixels
// are released once it is placed. FIT_PICTURE_OK with everything filled;
// otherwise the first stage's fault (FIT_PICTURE_ERR_PLACE with
// result->place_status, FIT_PICTURE_ERR_FIT with result->fit_status,
// CONVERT_ERR_NOMEM for the check's coded words, FIT_PICTURE_ERR_CONVERT),
// with what had been made by then.
int fit_placed_picture(RgbaImage* picture, const Placement& placement, const FitOptions& options,
                       FittedPicture* result);
