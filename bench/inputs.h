// SPDX-License-Identifier: MIT
// Inputs for the benchmarks, made in code so that every run measures the same
// bytes: 800 x 600 bitmaps of three kinds of picture and an Intel HEX
// template of the size of a real OEM configuration file.
//
// Pictures (row 0 at the top):
//   FLAT    one colour: every row codes as four runs
//   SHAPES  a few flat shapes on a plain ground (bars, a disc, a block, a
//           wedge, a frame): long runs, a few hundred colour changes
//   NOISE   every pixel from a fixed pseudo-random sequence, so no two
//           neighbours share a word: every pixel a literal, far over the
//           64 KiB limit
// Bitmaps are written bottom row first, as most files are, with a 40-byte
// info header (or the 124-byte Windows version 5 header with its colour
// masks and colour space set); at 16 bits the colours are X1R5G5B5 words, at
// 8 bits the shapes are drawn as indices into a 256-entry colour table.
//
// Template:
//   :020000040000FA, :02000002E0001C            the two head lines
//   old_records data records from address 0      an old startup image
//   :02000002F60006                              the line ending the image
//   tail_records data records                    the rest of the firmware
//   :00000001FF                                  end of file
// Every line ends in CR LF and holds 16 data bytes (45 characters with the
// line end), so 4,000 old records and 1,880 tail records make ~265 KB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr int32_t WIDTH = 800;
constexpr int32_t HEIGHT = 600;

enum class Picture { FLAT, SHAPES, NOISE };

// 0xRRGGBB of the pixel at column x, row y.
uint32_t picture_color(Picture picture, int32_t x, int32_t y);

// A whole 800 x 600 BMP file at 24 bits per pixel.
std::vector<uint8_t> make_bmp24(Picture picture, bool v5_header = false);

// A whole 800 x 600 BMP file at 16 bits per pixel (each channel's top five bits).
std::vector<uint8_t> make_bmp16(Picture picture);

// A whole 800 x 600 BMP file at 8 bits per pixel with a 256-entry table.
std::vector<uint8_t> make_bmp8(Picture picture);

constexpr int32_t REALISTIC_OLD_RECORDS = 4000;
constexpr int32_t REALISTIC_TAIL_RECORDS = 1880;

std::string make_template(int32_t old_records = REALISTIC_OLD_RECORDS,
                          int32_t tail_records = REALISTIC_TAIL_RECORDS);

// Writes `size` bytes to `path`. False on any failure.
bool write_file(const std::string& path, const void* data, size_t size);

}  // namespace bench
