// SPDX-License-Identifier: MIT
// What a picture file's own bytes say before a decoder reads it: the size it
// declares, whether a JPEG holds its end marker, the placement of a GIF's
// first frame and the EXIF orientation. The Windows reader
// (windows_decode.cpp) reads these itself: the system's decoders may decode
// a whole picture as soon as they are given the file (wine's do), so the
// size bound must come first; and where the system's metadata reader gives
// no orientation (wine's), this one does. Plain code over bytes in memory,
// the same on every platform, every read checked against the end.
//
// Where the sizes are kept:
//
//   PNG   IHDR, the first chunk: width and height, 32 bits big-endian, at 16
//   GIF   the screen (16 bits little-endian at 6) and the first image
//         descriptor (',' left top width height) after the global colour
//         table and any extension blocks
//   JPEG  the first start-of-frame marker (C0-C3, C5-C7, C9-CB, CD-CF):
//         FF Cn length precision height width, 16 bits big-endian
//   TIFF  the first IFD's ImageWidth (256) and ImageLength (257), SHORT or
//         LONG (LONG8 in BigTIFF), in the file's byte order
//   WebP  the first chunk: 'VP8 ' (14-bit sides after the key frame's start
//         code 9D 01 2A), 'VP8L' (14-bit sides less one after 0x2F) or 'VP8X'
//         (24-bit canvas sides less one)
//   HEIF  the 'ispe' properties in meta / iprp / ipco: the largest of them
//   BMP   the info header at 14: 16-bit sides in a 12-byte one, else 32-bit
//         (a negative height: stored top row first)
//
// The orientation is the TIFF tag 274 (SHORT, 1 to 8) of the first IFD of
// the EXIF data: in a JPEG's first APP1 segment that starts "Exif\0\0", a
// PNG's eXIf chunk, a WebP's EXIF chunk, or a TIFF file's own first IFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/decode.h"
#include "picture/status.h"


struct DeclaredSize {
  int64_t width = 0;
  int64_t height = 0;
};

// The size of the picture that `format`'s file data[0..size-1] declares: for
// a GIF, the screen grown to hold the first frame; for HEIF, the largest
// image it declares. A JPEG's markers are followed to its end marker (EOI),
// so that a file cut short is found before a decoder fills in what is
// missing. 0 with *declared; otherwise a PICTURE_ERR_HEADER status with the
// reason, one line, in *reason (and *declared untouched). SVG and UNKNOWN
// have no size here: PICTURE_ERR_HEADER_DAMAGED.
int declared_size(PictureFormat format, const uint8_t* data, size_t size, DeclaredSize* declared,
                  std::string* reason);

// Where a GIF's first frame lies on its screen, which the canvas holds whole.
struct GifFrame {
  int32_t canvas_width = 0, canvas_height = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// 0 with *frame, or PICTURE_ERR_HEADER_DAMAGED (*frame untouched).
int gif_first_frame(const uint8_t* data, size_t size, GifFrame* frame);

// The EXIF orientation, 1 to 8, that the file records; 1 when it records
// none, or a value outside 1..8, or its EXIF data cannot be read.
int exif_orientation(PictureFormat format, const uint8_t* data, size_t size);
