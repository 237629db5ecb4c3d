// SPDX-License-Identifier: MIT
// picture_file (common.h), in a file of its own so that a program that
// writes no picture, corvane, does not carry the PNG writer.
#include "cli/common.h"

#include "bitmap/bmp_writer.h"
#include "bitmap/png_writer.h"

int picture_file(const DecodedImage& image, PictureForm form, std::string* file) {
  const int made = form == PictureForm::PNG ? png_file(image, file) : bmp24_file(image, file);
  return made == 0 ? 0 : -1;
}
