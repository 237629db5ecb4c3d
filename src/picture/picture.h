// SPDX-License-Identifier: MIT
// Reading a picture file of any common format for corvane-fit.
//
// A BMP that corvane's own loader reads (bitmap/bitmap.h) is read by it, so
// corvane-fit sees such a picture exactly as corvane does. Every other file
// is chosen by its first bytes from a fixed list and decoded by libvips with
// that format's loader only (on Windows by the system's decoder of that
// format: windows_decode.cpp); a file of no format on the list is refused
// without any decoder seeing it:
//
//   JPEG  FF D8 FF                PNG   89 'PNG' 0D 0A 1A 0A
//   WebP  'RIFF' size 'WEBP'      GIF   'GIF87a' or 'GIF89a'
//   TIFF  'II' 2A 00, 'MM' 00 2A  (or 2B: BigTIFF)
//   HEIF  size 'ftyp' and a HEIF or AVIF brand
//   SVG   text whose first element is <svg> (after an XML declaration,
//         comments or a doctype)
//   BMP   'BM' (the other BMP forms: v4/v5 headers with bit fields, 16 and
//         32 bits, run-length coding)
//
// libvips' loaders for anything else are blocked. GIF gives its first frame,
// TIFF its first page, HEIF its primary image.
//
// On Linux libvips runs in a process of its own, corvane-fit-decode
// (decoder.h), started for each such picture: at most 1 GiB of address
// space, 20 s of processor time and 60 s in all, no network, no new process,
// nothing read outside the system's library and data folders and nothing
// written outside its own temporary folder (seccomp, and Landlock where the
// kernel has it: base/sandbox.h), which is removed when it ends, signals
// included. Its answer comes back over a pipe as it decodes and is checked
// and bound here (pixel_stream.h). Its crash, a limit reached or a
// malformed answer is PICTURE_ERR_UNREADABLE with that reason. An SVG is
// read from memory with no base folder and checked first, on the parsed
// document, for anything it would load from outside (svg_check.h).
//
// Sizes are checked before anything is decoded: from the file's first
// bytes where the format puts them there (PNG, GIF, WebP, BMP, a JPEG's
// frame header), else from the header the decoder reads. A picture decoded
// whole (a BMP, by either reader) may have MAX_INPUT_PIXELS (fit/fit.h);
// any other may store up to MAX_STORED_PIXELS, as long as what is decoded
// of it stays within MAX_INPUT_PIXELS: a JPEG or WebP is decoded shrunk by
// 2, 4 or 8 where placing would throw those pixels away anyway
// (largest_shrink), every other raster picture is then shrunk by a whole
// factor as it streams (in linear light, before the placing's own resize),
// and an SVG is drawn at the size it is placed at, its own size (width,
// height, viewBox) within the bounds. No side may pass MAX_INPUT_SIDE. A
// file is never read whole to learn its size. Decoding fails on a file that
// is truncated or corrupt, never filling in what is missing. The EXIF
// orientation is applied (orient_picture), an embedded ICC profile is
// converted to sRGB, grey becomes RGB, 16 bits become 8, and a picture
// without alpha gets an opaque one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fit/fit.h"
#include "fit/place.h"
#include "picture/status.h"


// The most pixels a picture that is shrunk as it is decoded may store: a
// 200-megapixel phone camera's 16384 x 12288.
constexpr int64_t MAX_STORED_PIXELS = int64_t{16384} * 12288;

// A side beyond MAX_INPUT_SIDE, or more than max_pixels in all.
inline bool beyond_bounds(int64_t width, int64_t height, int64_t max_pixels) {
  return width > MAX_INPUT_SIDE || height > MAX_INPUT_SIDE || width * height > max_pixels;
}

// The most pixels a picture of `format` may store: a BMP, which the other
// BMP reader decodes whole, is bound as corvane's loader binds it; the
// others may be shrunk as they are decoded.
inline int64_t stored_pixel_bound(bool is_bmp) { return is_bmp ? MAX_INPUT_PIXELS : MAX_STORED_PIXELS; }

struct PictureInfo {
  int32_t width = 0;         // as the file stores it, before shrinking or turning
  int32_t height = 0;
  const char* format = "";   // "JPEG", "PNG", "WebP", "GIF", "TIFF", "HEIF", "SVG", "BMP"
  int orientation = 1;       // the EXIF orientation applied (1: none)
};

// Reads the picture in the file `fd`, just opened for reading, for
// `placement`. A file that seeks is first given to corvane's loader as it
// streams, so a BMP that declares a huge picture is refused without reading
// the file; any other file, and a pipe, is read from its first bytes as far
// as its decoder needs.
// 0 with the upright picture in *image and its description in *info;
// otherwise a PICTURE_ERR status, *image untouched, and for
// PICTURE_ERR_UNREADABLE the reason, one line without a full stop, in
// *reason; for PICTURE_ERR_TOO_LARGE, *reason may hold the size as the file
// states it ("70000 x 10", "1e30 x 30"), else the size is info's.
int read_picture(int fd, const Placement& placement, RgbaImage* image, PictureInfo* info,
                 std::string* reason);

// Whether this build decodes more than corvane's own BMPs.
bool picture_formats_available();

// The decoders behind the other formats: none, libvips, or on Windows the
// system's own (windows_decode.cpp, which reads no SVG).
enum class PictureDecoders { NONE, LIBVIPS, WINDOWS };
PictureDecoders picture_decoders();

// libvips is used through a module, corvane-fit-vips.so, which only the
// decoder loads, and the decoder corvane-fit-decode lies beside it: so
// corvane-fit maps none of libvips' libraries. They are looked for beside
// the program, then in the installed library folder; a program elsewhere (a
// test) names the module here, before its first picture.
void picture_use_module(const char* path);

