// SPDX-License-Identifier: MIT
// corvane-fit-decode's GIF reader: the first frame decoded as its LZW
// stream is read, and handed on a row at a time through the same calls as
// the libvips module's (vips_module.h), so that a GIF of any size takes
// memory for a row, not for its canvas (an interlaced frame keeps the
// colour indices of its even rows, a byte a pixel, until the odd rows of
// its last pass come).
//
// What it gives: the canvas is the logical screen, grown to hold the frame
// where the frame reaches past it; the frame's pixels are its colour
// table's colours, opaque (an index past the table: black, as the libvips
// loader gives it), or transparent (0, 0, 0, 0) at the transparent index of
// the graphic control extension before the frame; the canvas around the
// frame is transparent, so that the background shows there, as on Windows
// and in the page (the libvips loader painted it black where the file
// names no transparent colour). Only the first frame is read. A frame whose
// data ends before its last pixel, a code the LZW table does not yet hold,
// a frame with no colour table, or a file cut short is refused with the
// reason.
#pragma once

#include <cstddef>

#include "picture/vips_module.h"

// 0, VIPS_MODULE_STOPPED when a call refused the picture, or
// VIPS_MODULE_FAILED with the reason.
int gif_stream_decode(const VipsModuleCalls* calls, char* reason, size_t reason_size);
