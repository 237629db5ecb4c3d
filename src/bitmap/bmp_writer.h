// SPDX-License-Identifier: MIT
// Writes a DecodedImage as a plain 24-bit BMP: the 14-byte file header, the
// 40-byte Windows info header (one plane, 24 bits, no compression), then the
// rows bottom row first, each padded with zero bytes to a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap/bitmap.h"

constexpr uint32_t BMP24_HEADERS_BYTES = 54;

// Bytes of the whole file for an image of width x height (both >= 1), or 0
// when that does not fit the file header's 32-bit size field.
uint64_t bmp24_file_bytes(int32_t width, int32_t height);

// Fills dst, which has room for bmp24_file_bytes() bytes.
void write_bmp24(const DecodedImage& image, uint8_t* dst);

// The whole file in *file, as png_file (png_writer.h) makes a PNG. 0, or
// BMP_ERR_NOMEM_PIXELS when the image has no file form or the memory cannot
// be had.
int bmp24_file(const DecodedImage& image, std::string* file);
