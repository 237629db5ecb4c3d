// SPDX-License-Identifier: MIT
// The two headers at the start of a bitmap file, and the little-endian field
// readers that the whole reader uses.
//
// File header, 14 bytes:
//   offset  0  u16  type          signature, first character in the low byte ("BM" = 0x4D42)
//   offset  2  u32  file_size     read, not used
//   offset  6  u16  reserved1     read, not used
//   offset  8  u16  reserved2     read, not used
//   offset 10  u32  pixel_offset  start of the pixel rows, from the start of the file
//
// Info header, read through the 64-byte OS/2 2.x layout (offsets within it):
//    0 u32 header_size      4 i32 width            8 i32 height
//   12 u16 planes          14 u16 bit_count       16 u32 compression
//   20 u32 image_size      24 u32 x_resolution    28 u32 y_resolution
//   32 u32 colors_used     36 u32 colors_important
//   40 u16 units           42 u16 reserved        44 u16 recording
//   46 u16 rendering       48 u32 size1           52 u32 size2
//   56 u32 color_encoding  60 u32 identifier
// A header_size of 12 or less selects the OS/2 1.x core layout instead:
//    0 u32 header_size      4 u16 width            6 u16 height
//    8 u16 planes          10 u16 bit_count
// In a header longer than 64 bytes (the Windows version 4 header of 108
// bytes, version 5 of 124) bytes 40 to 63 are the colour masks and the start
// of the colour space: they land in units to identifier all the same, and the
// loader tests recording and color_encoding only for headers of 64 bytes or
// fewer. Reading stops as soon as the bytes consumed reach header_size (width is
// always read); a header longer than 64 bytes has its rest skipped by one
// relative seek. Fields not read are 0. The stream is left directly behind
// the last field read, or behind the skipped bytes.
#pragma once

#include <cstdint>

#include "bitmap/byte_stream.h"

// The longest info header of the OS/2 1.x core layout (16-bit dimensions,
// 3-byte colour-table entries); every longer one has the 64-byte layout.
constexpr uint32_t CORE_HEADER_BYTES = 12;

struct BitmapFileHeader {
  uint16_t type = 0;
  uint32_t file_size = 0;
  uint16_t reserved1 = 0, reserved2 = 0;
  uint32_t pixel_offset = 0;
};

struct BitmapInfoHeader {
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  uint32_t x_resolution = 0;
  uint32_t y_resolution = 0;
  uint32_t colors_used = 0;
  uint32_t colors_important = 0;
  uint16_t units = 0;
  uint16_t reserved = 0;
  uint16_t recording = 0;
  uint16_t rendering = 0;
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  uint32_t color_encoding = 0;
  uint32_t identifier = 0;
};

// Each reader returns 0 with the value stored, or -1 (BMP_ERR_READ) at the
// end of the stream with the destination unchanged. The multi-byte readers
// read all their bytes and test only the last read (the end persists).
int read_u8(ByteStream& in, uint8_t* value);
int read_u16le(ByteStream& in, uint16_t* value);
int read_u32le(ByteStream& in, uint32_t* value);

// 0, or the first nonzero status. On failure the record is not to be used.
int read_file_header(ByteStream& in, BitmapFileHeader* header);
int read_info_header(ByteStream& in, BitmapInfoHeader* header);
