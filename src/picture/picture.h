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
// TIFF its first page, HEIF its primary image. An SVG is read from memory
// with no base folder, so it cannot reach another file; one that refers to
// an outside file (an image, a style sheet, an external entity) is refused
// as it stands (svg_outside_reference).
//
// The size the file's header declares is checked before anything is
// decoded: more than MAX_INPUT_PIXELS pixels or MAX_INPUT_SIDE on a side is
// refused (fit/fit.h). A JPEG or WebP is then decoded shrunk by 2, 4 or 8
// where placing would throw those pixels away anyway (largest_shrink), and
// an SVG is rendered at the size it is placed at. Decoding fails on a file
// that is truncated or corrupt, never filling in what is missing. The EXIF
// orientation is applied (orient_picture), an embedded ICC profile is
// converted to sRGB, grey becomes RGB, 16 bits become 8, and a picture
// without alpha gets an opaque one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fit/place.h"

constexpr int PICTURE_ERR_UNREADABLE = 1;  // not a picture, truncated, corrupt: *reason tells
constexpr int PICTURE_ERR_TOO_LARGE = 2;   // info->width and info->height are the header's
constexpr int PICTURE_ERR_NOMEM = 3;
constexpr int PICTURE_ERR_SVG_NOT_READ = 4;  // an SVG, which the Windows reader does not draw
constexpr int PICTURE_ERR_NO_CODEC = 5;      // the system has no decoder for info->format

struct PictureInfo {
  int32_t width = 0;         // as the file stores it, before shrinking or turning
  int32_t height = 0;
  const char* format = "";   // "JPEG", "PNG", "WebP", "GIF", "TIFF", "HEIF", "SVG", "BMP"
  int orientation = 1;       // the EXIF orientation applied (1: none)
};

// Reads the picture in the file `fd`, just opened for reading, for
// `placement`. A file that seeks is first given to corvane's loader as it
// streams, so a BMP that declares a huge picture is refused without reading
// the file; only another format's file is then read whole (a pipe is read
// whole at once).
// 0 with the upright picture in *image and its description in *info;
// otherwise a PICTURE_ERR status, *image untouched, and for
// PICTURE_ERR_UNREADABLE the reason, one line without a full stop, in
// *reason.
int read_picture(int fd, const Placement& placement, RgbaImage* image, PictureInfo* info,
                 std::string* reason);

// Whether this build decodes more than corvane's own BMPs.
bool picture_formats_available();

// The decoders behind the other formats: none, libvips, or on Windows the
// system's own (windows_decode.cpp, which reads no SVG).
enum class PictureDecoders { NONE, LIBVIPS, WINDOWS };
PictureDecoders picture_decoders();

// libvips is used through a module, corvane-fit-vips.so, loaded at the
// first picture that needs it: so a run on a BMP that corvane reads maps
// none of libvips' libraries. It is looked for beside the program, then in
// the installed library folder; a program elsewhere (a test) names it here,
// before its first picture.
void picture_use_module(const char* path);

// The first reference in an SVG document to anything outside it: an href
// or xlink:href that is not "#fragment" or "data:", a url(...) that is not
// url(#fragment) or a data: URL, an @import, or an external entity (SYSTEM
// or PUBLIC). 0 when there is none; otherwise 1 with the reference, cut to
// 60 characters, in *what.
int svg_outside_reference(const uint8_t* data, size_t size, std::string* what);

// The picture (top row first, blue, green, red) as a PNG file of 8-bit RGB
// in *file. 0, or PICTURE_ERR_NOMEM.
int png_file(const DecodedImage& image, std::string* file);
