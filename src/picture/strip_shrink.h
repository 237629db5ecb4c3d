// SPDX-License-Identifier: MIT
// Shrinking a picture by a whole factor while it is decoded, a strip of
// rows at a time, for a decoder that cannot shrink by itself (wine's JPEG
// decoder has no IWICBitmapSourceTransform): only one strip of the full
// picture and the shrunk result are ever kept by the reader.
//
// Each pixel of the result covers a block of factor x factor source pixels
// (fewer at the right and bottom edges, where a side is no multiple of the
// factor: the result has ceil(side / factor) pixels on it, as a JPEG
// decoder's scaling gives). It is their mean weighted by alpha, so that a
// transparent pixel's colour does not bleed into its neighbours; its alpha
// is the mean alpha. Pixels are 4 bytes with alpha last (BGRA or RGBA
// alike), 8 bits a channel; means are rounded to the nearest.
#pragma once

#include <cstddef>
#include <cstdint>

// The shrunk size of a side of `side` pixels: ceil(side / factor).
int32_t shrunk_side(int32_t side, int32_t factor);

// One row of the shrunk picture, shrunk_side(width, factor) pixels into
// `out`, from `rows` (1 to factor) source rows of `width` pixels, `stride`
// bytes apart, starting at `strip`.
void shrink_strip(const uint8_t* strip, size_t stride, int32_t width, int32_t rows, int32_t factor,
                  uint8_t* out);
