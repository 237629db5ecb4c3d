// SPDX-License-Identifier: MIT
// The interface between corvane-fit and its libvips module
// (corvane-fit-vips.so), which it loads only for a picture that corvane's
// own loader does not read. In C, so that nothing of C++ (objects,
// exceptions, the runtime's layout) crosses between the program and the
// module: both link the shared C++ runtime, but they pass each other only
// C values, whatever runtime either is built with.
//
// Formats are PictureFormat's values (picture/decode.h). Each function
// returns 0, or -1 with the reason, one line, in reason[0..reason_size-1].
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct VipsModuleHeader {
  int32_t width;       // as stored
  int32_t height;
  int32_t orientation; // EXIF, 1 to 8; 1 when there is none
};

// Reads the header of the picture in data[0..size-1]; nothing is decoded.
typedef int (*VipsHeaderFunction)(int format, const uint8_t* data, size_t size,
                                  VipsModuleHeader* header, char* reason, size_t reason_size);

// Decodes the picture, a JPEG or WebP shrunk by `shrink` (1, 2, 4 or 8), an
// SVG drawn at `scale`, into *pixels: *width x *height RGBA pixels, sRGB, 8
// bits, as stored (not yet turned upright), in memory from malloc that the
// caller frees.
typedef int (*VipsDecodeFunction)(int format, const uint8_t* data, size_t size, int shrink,
                                  double scale, int32_t* width, int32_t* height, uint8_t** pixels,
                                  char* reason, size_t reason_size);
}

constexpr const char* VIPS_MODULE_FILE = "corvane-fit-vips.so";
constexpr const char* VIPS_HEADER_SYMBOL = "corvane_vips_header";
constexpr const char* VIPS_DECODE_SYMBOL = "corvane_vips_decode";
