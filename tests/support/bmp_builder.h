// SPDX-License-Identifier: MIT
// A small BMP builder for tests and fuzz seeds: a file from fields.
//
// It knows the file format (headers, colour table, rows), not the reader: it never
// includes src/bitmap, so a test that compares the reader's result with what
// the builder wrote compares two independent readings of the format.
//
// File layout that build() writes:
//   0              14-byte file header (type, file_size, reserved1, reserved2, pixel_offset)
//   14             info header: header_size <= 12 (unsigned) gives the OS/2 1.x core
//                  layout (u32 size, u16 width, u16 height, u16 planes, u16 bit_count);
//                  anything larger the 64-byte OS/2 2.x layout, followed, when
//                  header_size > 64, by header_size - 64 bytes from `header_tail`
//                  (zero-filled). Only the first info_length() bytes are written.
//   14 + info      colour table: table.size() entries of blue, green, red, plus
//                  `entry_fill` bytes when the entry size is 4.
//   pixel_offset   the rows (from `pixel` or verbatim from `pixel_data`); a gap
//                  before it is filled with `gap_byte`; an offset inside the
//                  earlier bytes overwrites them.
// Row bits a row's width leaves unused are set to 1 and pad bytes to
// `pad_byte`, so a reader that looks at either shows it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace bmp_builder {

constexpr uint16_t SIG_BM = 0x4D42;  // "BM", first character in the low byte
constexpr uint16_t SIG_CI = 0x4943;
constexpr uint16_t SIG_CP = 0x5043;

using Bgr = std::array<uint8_t, 3>;  // one colour: blue, green, red

// A pixel of the picture, row 0 at the top: 0xRRGGBB at depth 24, the
// 16-bit word (bit 15 unused, then five bits each of red, green and blue) at
// depth 16, the colour-table index at depths 1, 4 and 8.
using PixelFn = std::function<uint32_t(int row, int col)>;

enum class RowOrder { FromHeight, BottomUp, TopDown };

struct Bmp {
  // File header.
  uint16_t type = SIG_BM;
  std::optional<uint32_t> file_size;     // default: the built length before truncation
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  std::optional<uint32_t> pixel_offset;  // default: directly behind the colour table

  // Info header, the 19 fields of the 64-byte layout.
  uint32_t header_size = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bit_count = 24;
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
  std::vector<uint8_t> header_tail;      // info-header bytes 64.., zero-filled to header_size - 64
  std::optional<size_t> info_bytes;      // bytes of the info header written; default info_length()

  // Colour table.
  std::vector<Bgr> table;
  int entry_size = 0;                    // 3 or 4; 0: 4 when header_size > 12, else 3
  uint8_t entry_fill = 0xEE;             // the unused fourth byte

  // Pixel rows.
  PixelFn pixel;                         // empty: no rows
  std::vector<uint8_t> pixel_data;       // non-empty: written verbatim instead of rows
  int row_depth = 0;                     // 0: bit_count * planes
  RowOrder order = RowOrder::FromHeight; // FromHeight: negative height is top-down
  uint8_t pad_byte = 0xAA;
  uint8_t gap_byte = 0x77;

  size_t truncate = SIZE_MAX;            // the result is cut to this many bytes
};

inline void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline bool is_core(uint32_t header_size) { return header_size <= 12; }

// The info-header bytes that a reader following the stop rule consumes: the first
// field end at or beyond header_size (width is always read), or header_size
// itself beyond 64. Tests of that rule state their expected lengths as data.
inline size_t info_length(uint32_t header_size) {
  static constexpr int CORE_ENDS[] = {6, 8, 10, 12};
  static constexpr int LONG_ENDS[] = {8,  12, 14, 16, 20, 24, 28, 32, 36, 40,
                                      42, 44, 46, 48, 52, 56, 60, 64};
  if (is_core(header_size)) {
    for (int end : CORE_ENDS)
      if (static_cast<uint32_t>(end) >= header_size) return end;
  }
  if (header_size > 64) return header_size;
  for (int end : LONG_ENDS)
    if (static_cast<uint32_t>(end) >= header_size) return end;
  return 64;
}

// The depth the rows are written at; 0 (no rows) for a product beyond 32.
inline int depth_of(const Bmp& b) {
  if (b.row_depth != 0) return b.row_depth;
  const uint32_t product = uint32_t{b.bit_count} * b.planes;
  return product > 32 ? 0 : static_cast<int>(product);
}

inline int effective_entry_size(const Bmp& b) {
  if (b.entry_size != 0) return b.entry_size;
  return is_core(b.header_size) ? 3 : 4;
}

// Pad bytes after a stored row: (4 - ceil(width * depth / 8) mod 4) mod 4.
inline int pad_for(int64_t width, int depth) {
  int64_t bytes = (width * depth + 7) / 8;
  return static_cast<int>((4 - bytes % 4) % 4);
}

// The number of stored rows: |height|, or the 16-bit height of a core header.
inline int64_t rows_of(const Bmp& b) {
  if (is_core(b.header_size)) return static_cast<uint16_t>(b.height);
  return b.height < 0 ? -static_cast<int64_t>(b.height) : b.height;
}

inline bool stored_top_down(const Bmp& b) {
  if (b.order != RowOrder::FromHeight) return b.order == RowOrder::TopDown;
  return !is_core(b.header_size) && b.height < 0;
}

// One stored row of picture row `row`, pad included.
inline void put_row(std::vector<uint8_t>& out, const Bmp& b, int row, int depth) {
  const int width = b.width;
  if (depth == 24) {
    for (int c = 0; c < width; ++c) {
      uint32_t v = b.pixel(row, c);
      out.push_back(static_cast<uint8_t>(v));        // blue
      out.push_back(static_cast<uint8_t>(v >> 8));   // green
      out.push_back(static_cast<uint8_t>(v >> 16));  // red
    }
  } else if (depth == 16) {
    for (int c = 0; c < width; ++c) {
      uint32_t v = b.pixel(row, c);
      out.push_back(static_cast<uint8_t>(v));  // little-endian
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  } else {  // 1, 4, 8: most significant bits first; unused low bits set to 1
    const int per_byte = 8 / depth;
    for (int c = 0; c < width; c += per_byte) {
      unsigned byte = 0;
      for (int k = 0; k < per_byte; ++k) {
        unsigned v = c + k < width ? b.pixel(row, c + k) & ((1u << depth) - 1)
                                   : (1u << depth) - 1;
        byte = (byte << depth) | v;
      }
      out.push_back(static_cast<uint8_t>(byte));
    }
  }
  out.insert(out.end(), pad_for(width, depth), b.pad_byte);
}

// The stored rows, in file order, at depths 1, 4, 8, 16 and 24 (else none).
inline std::vector<uint8_t> rows_bytes(const Bmp& b) {
  std::vector<uint8_t> out;
  if (!b.pixel_data.empty()) return b.pixel_data;
  const int depth = depth_of(b);
  if (!b.pixel || b.width <= 0) return out;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24) return out;
  const int64_t rows = rows_of(b);
  const bool top_down = stored_top_down(b);
  for (int64_t k = 0; k < rows; ++k)
    put_row(out, b, static_cast<int>(top_down ? k : rows - 1 - k), depth);
  return out;
}

inline std::vector<uint8_t> info_header_bytes(const Bmp& b) {
  std::vector<uint8_t> info;
  put_u32(info, b.header_size);
  if (is_core(b.header_size)) {
    put_u16(info, static_cast<uint16_t>(b.width));
    put_u16(info, static_cast<uint16_t>(b.height));
    put_u16(info, b.planes);
    put_u16(info, b.bit_count);
  } else {
    put_u32(info, static_cast<uint32_t>(b.width));
    put_u32(info, static_cast<uint32_t>(b.height));
    put_u16(info, b.planes);
    put_u16(info, b.bit_count);
    for (uint32_t v : {b.compression, b.image_size, b.x_resolution, b.y_resolution,
                       b.colors_used, b.colors_important})
      put_u32(info, v);
    for (uint16_t v : {b.units, b.reserved, b.recording, b.rendering}) put_u16(info, v);
    for (uint32_t v : {b.size1, b.size2, b.color_encoding, b.identifier}) put_u32(info, v);
  }
  const size_t length = b.info_bytes.value_or(info_length(b.header_size));
  if (!is_core(b.header_size) && b.header_size > 64 && length > 64) {
    // Only the written part of the tail: a header_size near 4 GiB stays cheap.
    std::vector<uint8_t> tail = b.header_tail;
    tail.resize(std::min<size_t>(b.header_size - 64, length - 64), 0);
    info.insert(info.end(), tail.begin(), tail.end());
  }
  info.resize(length, 0);
  return info;
}

// Bytes of the headers and the colour table: where a default pixel_offset points.
inline size_t natural_pixel_offset(const Bmp& b) {
  return 14 + info_header_bytes(b).size() + b.table.size() * effective_entry_size(b);
}

inline std::vector<uint8_t> build(const Bmp& b) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> info = info_header_bytes(b);
  const size_t natural = 14 + info.size() + b.table.size() * effective_entry_size(b);
  const uint32_t offset = b.pixel_offset.value_or(static_cast<uint32_t>(natural));

  put_u16(out, b.type);
  put_u32(out, 0);  // file_size, patched below
  put_u16(out, b.reserved1);
  put_u16(out, b.reserved2);
  put_u32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  const int entry = effective_entry_size(b);
  for (const Bgr& e : b.table) {
    out.insert(out.end(), e.begin(), e.begin() + (entry < 3 ? entry : 3));
    for (int i = 3; i < entry; ++i) out.push_back(b.entry_fill);
  }

  const std::vector<uint8_t> rows = rows_bytes(b);
  if (!rows.empty()) {
    if (out.size() < offset) out.resize(offset, b.gap_byte);
    if (out.size() < offset + rows.size()) out.resize(offset + rows.size());
    std::copy(rows.begin(), rows.end(), out.begin() + offset);
  }

  const uint32_t size = b.file_size.value_or(static_cast<uint32_t>(out.size()));
  for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(size >> (8 * i));
  if (out.size() > b.truncate) out.resize(b.truncate);
  return out;
}

// The 8-bit value of a 5-bit channel, its high bits repeated below.
inline uint8_t widen5(uint32_t v) { return static_cast<uint8_t>((v & 31) << 3 | (v & 31) >> 2); }

// What a correct reader yields for `b`: the rows x width pixels of the picture
// as blue, green, red, top row first; every index must name an entry of b.table.
inline std::vector<uint8_t> expected_pixels(const Bmp& b) {
  std::vector<uint8_t> out;
  const int depth = depth_of(b);
  for (int r = 0; r < static_cast<int>(rows_of(b)); ++r) {
    for (int c = 0; c < b.width; ++c) {
      uint32_t v = b.pixel(r, c);
      if (depth == 24) {
        out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16)});
      } else if (depth == 16) {
        out.insert(out.end(), {widen5(v), widen5(v >> 5), widen5(v >> 10)});
      } else {
        const Bgr& e = b.table.at(v);
        out.insert(out.end(), e.begin(), e.end());
      }
    }
  }
  return out;
}

// A table of `count` entries that differ in every byte from their neighbours:
// entry i is (i & 0xFF, i >> 8, 0x80 ^ (i * 7)).
inline std::vector<Bgr> distinct_table(size_t count) {
  std::vector<Bgr> t(count);
  for (size_t i = 0; i < count; ++i)
    t[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
            static_cast<uint8_t>(0x80 ^ (i * 7))};
  return t;
}

// A picture with no symmetry at depth 24: every pixel differs from every
// other (for widths and heights up to 15), so a flipped or mirrored row or a
// swapped channel shows. Red grows down the rows, blue along them.
inline uint32_t asymmetric_rgb(int r, int c) {
  return static_cast<uint32_t>((0x10 + 0x10 * r) & 0xFF) << 16 |
         static_cast<uint32_t>((0x80 + 3 * r + c) & 0xFF) << 8 |
         static_cast<uint32_t>((0x01 + 0x10 * c) & 0xFF);
}

// 16-bit words with no symmetry: red grows down the rows, blue along them,
// green with both, and bit 15 set in every third pixel, so a swapped channel,
// a swapped byte, a flip or a reader that looks at bit 15 shows.
inline uint32_t asymmetric_rgb555(int r, int c) {
  return static_cast<uint32_t>((r + c) % 3 == 0) << 15 | static_cast<uint32_t>((3 + 2 * r) & 31) << 10 |
         static_cast<uint32_t>((9 + r + 3 * c) & 31) << 5 | static_cast<uint32_t>((1 + 2 * c) & 31);
}

// Scattered indices below `entries` (2, 16, 256 or 65536), different from row
// to row, for the indexed depths.
inline PixelFn scattered(uint32_t entries) {
  return [entries](int r, int c) {
    uint32_t h = static_cast<uint32_t>(r + 1) * 2654435761u ^ static_cast<uint32_t>(c + 1) * 40503u;
    return (h ^ (h >> 13)) % entries;
  };
}

}  // namespace bmp_builder
