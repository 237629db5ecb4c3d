// SPDX-License-Identifier: MIT
// Pixel rows: decoding from the file into three-byte pixels, each row into
// its place.
//
// Every stored row holds ceil(width * depth / 8) bytes of pixels followed by
// 0 to 3 pad bytes that make the row a multiple of 4 bytes. Pad bytes are
// skipped by one relative seek, never read, so a file that ends inside its
// last row's pad still decodes.
//   depth 24: blue, green, red, stored as they stand
//   depth 16: a little-endian word X1R5G5B5: bits 14-10 red, 9-5 green,
//             4-0 blue, bit 15 unused; each 5-bit value v becomes the byte
//             (v << 3) | (v >> 2)
//   depth 8:  one byte, an index
//   depth 4:  two pixels a byte, high nibble first
//   depth 1:  eight pixels a byte, most significant bit first
// Bits left over at the end of a row are ignored; the next row starts afresh.
#pragma once

#include <cstdint>

#include "bitmap/byte_stream.h"
#include "bitmap/color_table.h"

// The depths whose rows are decoded: 1, 4, 8, 16 and 24 bits per pixel.
inline bool decodable_depth(uint32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24;
}

// Pad bytes after each stored row of `width` pixels (width >= 1).
int32_t row_pad_bytes(int32_t width, int32_t depth);

// Bytes of pixel data in a stored row, without the pad (width >= 1).
uint64_t row_pixel_bytes(int32_t width, int32_t depth);

// Bytes of a whole stored row, pad included: a multiple of 4 (width >= 1).
inline uint64_t row_stride_bytes(int32_t width, int32_t depth) {
  return row_pixel_bytes(width, depth) + static_cast<uint64_t>(row_pad_bytes(width, depth));
}

// Reads `height` rows of `width` pixels from the current position into the
// rows of `pixels` (width * height * 3 bytes), top row first: the file's
// first row becomes the buffer's first, or with `bottom_up` its last (a
// bottom-up bitmap's rows, each decoded straight into its place). Depths
// other than 1, 4, 8, 16 and 24 read nothing and leave the buffer as it is.
// `table` is used at depths 1, 4 and 8 only, and may be null at 16 and 24.
// 0, or the first failure at once.
int decode_rows(ByteStream& in, uint8_t* pixels, int32_t width, int32_t height,
                int32_t depth, const ColorTable* table, bool bottom_up = false);

// Reads `height` stored rows as decode_rows does, through a small buffer,
// and keeps nothing: the same result as decoding them, for a bitmap whose
// pixels are not wanted, at a cost that does not grow with its width.
int pass_over_rows(ByteStream& in, int32_t width, int32_t height, int32_t depth);

