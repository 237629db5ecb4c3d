// SPDX-License-Identifier: MIT
// Writes a DecodedImage as a PNG file of 8-bit RGB (no alpha, no other
// chunks), with stb_image_write: the pictures' second output form, beside
// the 24-bit BMP (bmp_writer.h).
#pragma once

#include <string>

#include "bitmap/bitmap.h"

// The picture (top row first, blue, green, red) as a whole PNG file in
// *file. 0, or BMP_ERR_NOMEM_PIXELS when the memory cannot be had.
int png_file(const DecodedImage& image, std::string* file);
