// SPDX-License-Identifier: MIT
// The status codes of src/pipeline, one numbering for the module: 0 for
// success, then the faults of the conversion's stages (convert.h) and those
// of corvane-fit's pipeline (fit_picture.h), which shares the conversion's
// no-memory fault.
#pragma once

constexpr int CONVERT_OK = 0;
constexpr int CONVERT_ERR_BITMAP = 1;     // the bitmap cannot be read (its loader status tells why)
constexpr int CONVERT_ERR_SIZE = 2;       // a sound bitmap, but not SCREEN_WIDTH x SCREEN_HEIGHT
constexpr int CONVERT_ERR_NOMEM = 3;      // no memory for the coded words or the image
constexpr int CONVERT_ERR_TOO_LARGE = 4;  // the coded picture does not fit MAX_IMAGE_BYTES
constexpr int CONVERT_ERR_TEMPLATE = 5;   // the template has no image end where one is required
constexpr int CONVERT_ERR_READ = 6;       // the template could not be read
constexpr int CONVERT_ERR_WRITE = 7;      // the output could not take what was written
constexpr int CONVERT_ERR_IMAGE = 8;      // the image read back is not the one written

constexpr int FIT_PICTURE_OK = CONVERT_OK;
constexpr int FIT_PICTURE_ERR_PLACE = 9;     // placing failed (its status tells why)
constexpr int FIT_PICTURE_ERR_FIT = 10;      // fitting failed (its status tells why)
constexpr int FIT_PICTURE_ERR_CONVERT = 11;  // the fitted picture does not convert as it is
