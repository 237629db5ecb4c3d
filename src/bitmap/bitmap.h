// SPDX-License-Identifier: MIT
// src/bitmap: the BMP file format. It owns the bitmap reader (this header),
// the byte stream it reads from (byte_stream.h), the headers, colour tables
// and rows (headers.h, color_table.h, rows.h), and the 24-bit BMP writer
// (bmp_writer.h). It works on memory and on base's byte source, and may use
// base only.
//
// The bitmap reader: Windows and OS/2 BMP files into three-byte pixels.
//
// Accepted input: a 14-byte file header whose signature is "BM", "CI" or
// "CP"; an info header of any declared length, read through the layout of
// the 64-byte OS/2 2.x header (headers.h); an uncompressed image of one plane
// at 1, 4 or 8 bits per pixel (indices into a colour table), 16 (X1R5G5B5
// words, rows.h) or 24 (blue, green, red), rows padded to a multiple of 4
// bytes, bottom row first or, with a negative height, top row first. A
// header of no planes is accepted too: its one colour-table entry is read, no
// row is, and the picture is all black.
#pragma once

#include <cstdint>

#include "base/memory.h"
#include "bitmap/byte_stream.h"

// The status codes of src/bitmap, one numbering for every reading function of
// the module: 0 is success; -1 (BMP_ERR_READ) where the data ends or a seek
// fails, the field readers' own value, which the loader passes on as it
// stands; the loader's faults from 1000 on. These values are part of the
// reader's contract (callers and the page compare with them), so they stay
// as they are; a new fault takes the next number from 1000 on.
constexpr int BMP_ERR_READ = -1;           // the file ended, a read failed, or a seek failed
constexpr int BMP_ERR_SIGNATURE = 1000;    // the file header's type is not BM, CI or CP
constexpr int BMP_ERR_HEADER = 1001;       // a header value is out of range
constexpr int BMP_ERR_FORMAT = 1002;       // a sound header of a kind not decoded here
constexpr int BMP_ERR_NOMEM_TABLE = 1003;  // the colour table cannot be allocated
constexpr int BMP_ERR_NOMEM_PIXELS = 1004; // the pixel buffer cannot be allocated
constexpr int BMP_ERR_OTHER_SIZE = 1005;   // a sound bitmap, but not of the size wanted
constexpr int BMP_ERR_TOO_LARGE = 1006;    // more pixels, or a longer side, than allowed

// A loaded image: width x height pixels of three bytes, blue, green, red, the
// top row first, rows back to back. Pixel (r, c) starts at byte
// 3 * (r * width + c). After a successful load width >= 1 and height >= 1.
struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  Block<uint8_t> pixels;
};

// What the caller will take, so that a header declaring a huge picture costs
// nothing. Zero fields set no condition.
struct BitmapWanted {
  // The one size whose pixels are kept. A bitmap of another size is read
  // and checked all the same, row by row through one row of memory, so it
  // fails as it would have; when it is sound, BMP_ERR_OTHER_SIZE.
  int32_t width = 0;
  int32_t height = 0;
  // A larger picture is refused from its header, before anything is
  // allocated or decoded: BMP_ERR_TOO_LARGE.
  int64_t max_pixels = 0;
  int32_t max_side = 0;
};

struct BitmapSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Reads a whole bitmap from `in`, which stands at the start of the file.
// Returns 0 and fills *image (the caller then owns the pixels), or the first
// failure's status with *image untouched and nothing left allocated. After a
// success the stream stands directly behind the headers and colour table.
// `declared`, when given, receives the size the headers declare once they
// have been read (for BMP_ERR_OTHER_SIZE and BMP_ERR_TOO_LARGE).
int load_bitmap(ByteStream& in, DecodedImage* image, const BitmapWanted& wanted = BitmapWanted{},
                BitmapSize* declared = nullptr);

// The image's pixels as four bytes each, red, green, blue and alpha 255, in
// the same order; an empty block when memory runs out.
Block<uint8_t> rgba_pixels(const DecodedImage& image);
