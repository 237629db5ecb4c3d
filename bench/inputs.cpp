// SPDX-License-Identifier: MIT
#include "inputs.h"

#include <cstdio>

#include "support/hex_builder.h"

namespace bench {

namespace {

constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t V5_HEADER_BYTES = 124;
constexpr uint32_t SRGB = 0x73524742;  // the colour-space type "sRGB"
constexpr uint32_t TABLE_ENTRIES = 256;

// A small, fixed pseudo-random mix of a pixel's position.
uint32_t mix(uint32_t v) {
  // Each step can be undone (a shift-xor or a product with an odd number), so different inputs
  // always give different results; 0 stays 0.
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

// The shapes do not overlap, so the order of the tests does not affect the picture; a pixel that
// matches none gets the ground colour.
uint32_t shapes_color(int32_t x, int32_t y) {
  const int32_t dx = x - 250, dy = y - 330;
  if (y >= 40 && y < 110 && x >= 60 && x < 740) return 0xF0F0F0;          // bar
  // Comparing squares avoids a root. The edge is outside: at x = 390, y = 330, dx is 140 and 19600
  // < 19600 fails.
  if (dx * dx + dy * dy < 140 * 140) return 0xF8D020;                     // disc
  if (x >= 450 && x < 720 && y >= 200 && y < 330) return 0xE02030;        // block
  // The slanted edge is a ratio multiplied out to stay in integers. The wedge is 230 pixels wide
  // at y = 380 and 115 at y = 470, where x runs from 470 to 584.
  if (x >= 470 && x < 700 && y >= 380 && y < 560 && (x - 470) * 180 < (560 - y) * 230)
    return 0x30C040;                                                      // wedge
  if ((x >= 20 && x < 28) || (x >= 772 && x < 780) || (y >= 570 && y < 578))
    return 0x808080;                                                      // frame
  return 0x102860;                                                        // ground
}

// Neighbours always differ in a green bit that RGB565 keeps, so no run forms.
uint32_t noise_color(int32_t x, int32_t y) {
  // x stays below 0x10000, so each position gives its own value, and adding 1 keeps the first
  // pixel from being mix(0), which is 0.
  uint32_t v = mix(static_cast<uint32_t>(y) * 0x10000u + static_cast<uint32_t>(x) + 1u);
  // Clears bit 10 and the byte above red; the next line sets bit 10 from the parity of x, so
  // columns 6 and 7 differ whatever the mix gave.
  v &= 0xFFFBFFu;
  return v | ((static_cast<uint32_t>(x) & 1u) << 10);
}

// Low byte first, as BMP fields are stored: 0x1234 becomes 34 12. Bits above the lower 16 are
// dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}

// Writes the headers only; the caller must append exactly table_bytes of colour table and HEIGHT
// rows of row_bytes, since the offset and sizes already count them. At 24 bits with the 40-byte
// header, pixels start at 54 and the file has 1,440,054 bytes.
std::vector<uint8_t> headers(uint32_t depth, uint32_t table_bytes, uint32_t row_bytes,
                             uint32_t info_bytes = INFO_HEADER_BYTES) {
  const uint32_t pixel_offset = FILE_HEADER_BYTES + info_bytes + table_bytes;
  const uint32_t image_bytes = row_bytes * HEIGHT;
  std::vector<uint8_t> out;
  // Reserves the whole file, so the caller's appends do not reallocate.
  out.reserve(pixel_offset + image_bytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, pixel_offset + image_bytes);
  put32(out, 0);
  put32(out, pixel_offset);
  put32(out, info_bytes);
  put32(out, WIDTH);
  put32(out, HEIGHT);  // positive: bottom row first
  put16(out, 1);
  put16(out, depth);
  put32(out, 0);
  put32(out, image_bytes);
  put32(out, 2835);
  put32(out, 2835);
  // Must agree with the table that make_bmp8 appends: 256 entries of four bytes, which puts its
  // pixels at 14 + 40 + 1024 = 1078.
  put32(out, depth <= 8 ? TABLE_ENTRIES : 0);
  put32(out, 0);
  if (info_bytes == V5_HEADER_BYTES) {  // masks as their writers fill them, then sRGB
    for (uint32_t v : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0u, SRGB}) put32(out, v);
    // The five values bring the size from 54 to 74 bytes; the resize fills the remaining header
    // fields with zeros up to 138, where the pixels start.
    out.resize(FILE_HEADER_BYTES + V5_HEADER_BYTES, 0);
  }
  return out;
}

// An Intel HEX record line with its CR LF.
void record(std::string& out, uint32_t address, uint8_t type, const uint8_t* data, size_t n) {
  out += hex_builder::record(address, type, std::vector<uint8_t>(data, data + n)) + "\r\n";
}

}  // namespace

uint32_t picture_color(Picture picture, int32_t x, int32_t y) {
  switch (picture) {
    case Picture::FLAT: return 0x102860;
    case Picture::SHAPES: return shapes_color(x, y);
    case Picture::NOISE: return noise_color(x, y);
  }
  return 0;
}

std::vector<uint8_t> make_bmp24(Picture picture, bool v5_header) {
  // Rows are padded to a multiple of four bytes. At 800 pixels, 2400 already is one and the resize
  // after each row adds nothing; 801 pixels would need 2404 for 2403.
  const uint32_t row_bytes = (3 * WIDTH + 3) / 4 * 4;
  std::vector<uint8_t> out =
      headers(24, 0, row_bytes, v5_header ? V5_HEADER_BYTES : INFO_HEADER_BYTES);
  for (int32_t y = HEIGHT - 1; y >= 0; --y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      const uint32_t c = picture_color(picture, x, y);
      // BMP stores blue, green, red, so the lowest byte of 0xRRGGBB goes first.
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
    out.resize(out.size() + (row_bytes - 3 * WIDTH), 0);
  }
  return out;
}

std::vector<uint8_t> make_bmp16(Picture picture) {
  const uint32_t row_bytes = (2 * WIDTH + 3) / 4 * 4;
  std::vector<uint8_t> out = headers(16, 0, row_bytes);
  for (int32_t y = HEIGHT - 1; y >= 0; --y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      const uint32_t c = picture_color(picture, x, y);
      // Keeps the top five bits of each channel and leaves bit 15 at 0: 0x102860 gives 2, 5 and
      // 12, which pack to 0x08AC.
      put16(out, (c >> 19 & 0x1F) << 10 | (c >> 11 & 0x1F) << 5 | (c >> 3 & 0x1F));
    }
    out.resize(out.size() + (row_bytes - 2 * WIDTH), 0);
  }
  return out;
}

std::vector<uint8_t> make_bmp8(Picture picture) {
  const uint32_t row_bytes = (WIDTH + 3) / 4 * 4;
  std::vector<uint8_t> out = headers(8, 4 * TABLE_ENTRIES, row_bytes);
  for (uint32_t i = 0; i < TABLE_ENTRIES; ++i) {
    // The table is independent of the picture's colours, so the decoded image has other colours
    // than picture_color; equal colours still share an index, which keeps the runs of the flat
    // shapes.
    const uint32_t c = mix(i + 7);
    put32(out, c & 0xFFFFFFu);
  }
  for (int32_t y = HEIGHT - 1; y >= 0; --y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      out.push_back(static_cast<uint8_t>(mix(picture_color(picture, x, y))));
    }
    out.resize(out.size() + (row_bytes - WIDTH), 0);
  }
  return out;
}

std::string make_template(int32_t old_records, int32_t tail_records) {
  std::string out;
  // A 16-byte record takes 43 characters and CR LF; the 4 stands for the two head lines, the line
  // after the image and the end record, all shorter than 45.
  out.reserve(45 * static_cast<size_t>(old_records + tail_records + 4));
  const uint8_t base_low[2] = {0x00, 0x00};
  // A type 02 record gives a segment that is multiplied by 16, so the old image starts at 0xE0000
  // and the tail at 0xF6000.
  const uint8_t base_image[2] = {0xE0, 0x00};
  const uint8_t base_tail[2] = {0xF6, 0x00};
  record(out, 0, 0x04, base_low, 2);
  record(out, 0, 0x02, base_image, 2);
  // The old image: runs of a few colours, as an earlier conversion left them.
  for (int32_t i = 0; i < old_records; ++i) {
    uint8_t data[16];
    for (int j = 0; j < 16; j += 4) {
      // The colour changes every 50 records, that is every 800 bytes or 200 four-byte groups.
      const uint32_t colour = mix(static_cast<uint32_t>(i / 50));
      data[j] = 0xCD;
      data[j + 1] = 0xCC;
      data[j + 2] = static_cast<uint8_t>(colour);
      data[j + 3] = static_cast<uint8_t>(colour >> 8);
    }
    // The record's address field has 16 bits, so offsets fit for up to 4,096 records, the last at
    // 0xFFF0; the default 4,000 stay within that.
    record(out, static_cast<uint32_t>(16 * i), 0x00, data, 16);
  }
  record(out, 0, 0x02, base_tail, 2);  // :02000002F60006
  for (int32_t i = 0; i < tail_records; ++i) {
    uint8_t data[16];
    // Each byte comes from its own position in the tail, so the data is the same in every run.
    for (int j = 0; j < 16; ++j) data[j] = static_cast<uint8_t>(mix(static_cast<uint32_t>(16 * i + j)));
    record(out, static_cast<uint32_t>(16 * i), 0x00, data, 16);
  }
  out += ":00000001FF\r\n";
  return out;
}

bool write_file(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write; the result is true
  // only if both succeeded.
  return std::fclose(f) == 0 && written;
}

}  // namespace bench
