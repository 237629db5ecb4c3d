// SPDX-License-Identifier: MIT
// A build without libvips reads only the BMPs that corvane's loader reads.
#include "picture/decode.h"

bool picture_formats_available() { return false; }

PictureDecoders picture_decoders() { return PictureDecoders::NONE; }

void picture_use_module(const char*) {}

int decode_picture(PictureFormat format, PictureInput&, const Placement&, RgbaImage*, PictureInfo*,
                   std::string* reason) {
  *reason = std::string("this build of corvane-fit reads no ") + picture_format_name(format) +
            " files, only the BMPs that corvane reads";
  return PICTURE_ERR_UNREADABLE;
}
