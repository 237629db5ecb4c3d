// SPDX-License-Identifier: MIT
// The interface between corvane-fit's decoder (corvane-fit-decode,
// decoder_main.cpp) and its libvips module (corvane-fit-vips.so), which the
// decoder loads beside itself. In C, so that nothing of C++ (objects,
// exceptions, the runtime's layout) crosses between the two: both link the
// shared C++ runtime, but they pass each other only C values, whatever
// runtime either is built with.
//
// Formats are PictureFormat's values (picture/signature.h). Each function
// returns 0, or a VIPS_MODULE status with the reason, one line, in
// reason[0..reason_size-1].
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr int VIPS_MODULE_FAILED = -1;     // not a whole picture, or libvips failed: the reason
constexpr int VIPS_MODULE_STOPPED = -2;    // the plan refused the picture
constexpr int VIPS_MODULE_TOO_LARGE = -3;  // an SVG's own size: the reason is it, "W x H"

struct VipsModuleHeader {
  int32_t width;        // as stored
  int32_t height;
  int32_t orientation;  // EXIF, 1 to 8; 1 when there is none
};

// How a picture is decoded: a JPEG or WebP shrunk by `shrink` (1, 2, 4 or
// 8) as it is decoded, an SVG drawn at `scale`.
struct VipsModulePlan {
  int32_t shrink;
  double scale;
};

// What the decoder gives the module: the picture's bytes (read returns the
// bytes read, 0 at the end, -1 on a failure), its plan once the header is
// read (0 to go on, anything else to stop), and it takes the picture's size
// and then its rows, top first, 4 bytes a pixel (red, green, blue, alpha),
// back to back (0 to go on, -1 to stop).
struct VipsModuleCalls {
  void* context;
  int64_t (*read)(void* context, uint8_t* dst, size_t n);
  int (*plan)(void* context, const VipsModuleHeader* header, VipsModulePlan* plan);
  int (*begin)(void* context, int32_t width, int32_t height);
  int (*rows)(void* context, const uint8_t* pixels, int32_t count);
};

// Starts libvips: its temporary files and those of the libraries below it
// go in `temp_folder`; every loader not on the list is blocked.
typedef int (*VipsStartFunction)(const char* temp_folder, char* reason, size_t reason_size);

// Decodes one picture of `format` (any but GIF, which the decoder reads
// itself): from `descriptor` when it is a file that seeks (read from its
// start by the loader, which may seek), else through calls->read. The rows
// come sRGB, 8 bits, as stored (not yet upright).
typedef int (*VipsDecodeFunction)(int format, int descriptor, const VipsModuleCalls* calls,
                                  char* reason, size_t reason_size);
}

constexpr const char* VIPS_MODULE_FILE = "corvane-fit-vips.so";
constexpr const char* VIPS_START_SYMBOL = "corvane_vips_start";
constexpr const char* VIPS_DECODE_SYMBOL = "corvane_vips_decode";
