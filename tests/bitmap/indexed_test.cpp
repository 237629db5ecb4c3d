// SPDX-License-Identifier: MIT
// The colour table and the rows of depths 1, 4 and 8.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "bitmap/color_table.h"
#include "stream_source.h"
#include "support/bmp_builder.h"

namespace {

using bmp_builder::Bgr;
using bmp_builder::Bmp;

Bmp indexed(uint16_t bit_count, int32_t width, int32_t height) {
  Bmp b;
  b.bit_count = bit_count;
  b.width = width;
  b.height = height;
  b.table = bmp_builder::distinct_table(size_t{1} << bit_count);
  b.pixel = bmp_builder::scattered(1u << bit_count);
  return b;
}

// Worked rows, as literal bytes, top-down so the file order is
// the image order. Pad bytes are 0xAA; ignored bits are set.
struct WorkedCase {
  const char* name;
  uint16_t bit_count;
  int32_t width;
  std::vector<uint8_t> rows;      // two stored rows
  std::vector<uint32_t> entries;  // the entry of each pixel, row after row
};

const WorkedCase WORKED_CASES[] = {
    {"4-bit width 3: 0x12 0x30 gives 1, 2, 3", 4, 3,
     {0x12, 0x30, 0xAA, 0xAA, 0x45, 0x6F, 0xAA, 0xAA}, {1, 2, 3, 4, 5, 6}},
    {"4-bit width 4: 0x12 0x34 gives 1, 2, 3, 4", 4, 4,
     {0x12, 0x34, 0xAA, 0xAA, 0x56, 0x78, 0xAA, 0xAA}, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"4-bit width 1: low nibble ignored", 4, 1, {0xF9, 0xAA, 0xAA, 0xAA, 0x3E, 0xAA, 0xAA, 0xAA},
     {15, 3}},
    {"1-bit width 3: bits 7, 6, 5", 1, 3, {0xBF, 0xAA, 0xAA, 0xAA, 0x7F, 0xAA, 0xAA, 0xAA},
     {1, 0, 1, 0, 1, 1}},
    {"1-bit width 9: two bytes, one bit of the second", 1, 9,
     {0xA5, 0x7F, 0xAA, 0xAA, 0x5A, 0xFF, 0xAA, 0xAA},
     {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1}},
    {"8-bit width 3", 8, 3, {0x00, 0xFF, 0x80, 0xAA, 0x7F, 0x01, 0xFE, 0xAA},
     {0, 255, 128, 127, 1, 254}},
};

TEST(Indexed, WorkedRows) {
  for (Path path : BOTH_PATHS) {
    for (const WorkedCase& c : WORKED_CASES) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = indexed(c.bit_count, c.width, -2);
      b.pixel = nullptr;
      b.pixel_data = c.rows;
      StreamSource src(bmp_builder::build(b), path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      std::vector<uint8_t> want;
      for (uint32_t e : c.entries) want.insert(want.end(), b.table[e].begin(), b.table[e].end());
      EXPECT_EQ(image_bytes(img), want);
    }
  }
}

// Every indexed depth, widths around each pad boundary, both row orders and
// both table layouts: the decoded image is the picture. The builder sets the
// ignored bits, so a pixel counter shifted by them shows in the next row.
TEST(Indexed, EveryDepthAndWidth) {
  for (uint16_t bit_count : {1, 4, 8}) {
    for (int32_t width : {1, 2, 3, 5, 7, 8, 9, 17, 25, 33}) {
      for (int32_t height : {3, -3}) {
        for (uint32_t header_size : {12u, 40u}) {
          SCOPED_TRACE(testing::Message() << "depth " << bit_count << ", " << width << " x "
                                          << height << ", header_size " << header_size);
          if (header_size == 12 && height < 0) continue;  // a core header is bottom-up only
          Bmp b = indexed(bit_count, width, height);
          b.header_size = header_size;
          expect_loads_as_built(b, Path::Memory);
        }
      }
    }
  }
}

// Where the table is found and how long its entries are, as one table: the
// table starts where the info header stops, 3-byte entries for header_size
// 12 or less, 4-byte ones above. Entry 1 is the pixel's colour.
TEST(Indexed, TableLayout) {
  struct Case {
    uint32_t header_size;
    uint64_t table_end;  // file offset behind the table, where the stream stays
  } cases[] = {
      {12, 26 + 2 * 3},
      {16, 30 + 2 * 4},
      {40, 54 + 2 * 4},
      {64, 78 + 2 * 4},
      {124, 138 + 2 * 4},
      {200, 214 + 2 * 4},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": header_size " << c.header_size);
      Bmp b = indexed(1, 1, 1);
      b.header_size = c.header_size;
      b.pixel = [](int, int) { return 1u; };
      b.pixel_offset = 400;  // rows well behind the table
      const std::vector<uint8_t> file = bmp_builder::build(b);
      StreamSource src(file, path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(image_bytes(img), std::vector<uint8_t>(b.table[1].begin(), b.table[1].end()));
      EXPECT_EQ(src.stream().tell(), c.table_end);
    }
  }
}

// colors_used is never consulted: an 8-bit file that announces 16 colours
// still has 256 four-byte entries read behind its header, and its rows are
// read from pixel_offset alone, even inside what was read as the table.
TEST(Indexed, ColorsUsedIgnored) {
  struct Case {
    const char* name;
    bool full_table;  // 256 entries in the file, rows behind them
    size_t length;    // the file is cut or zero-extended to this length
    int status;
  } cases[] = {
      {"256 entries, colors_used 16", true, 0, 0},
      {"16 entries, rows at 118, file long enough for 256", false, 54 + 1024, 0},
      {"16 entries, rows at 118, file ends inside the 256", false, 54 + 64 + 8, BMP_ERR_READ},
      {"16 entries, file ends in the red of entry 255", false, 54 + 1022, BMP_ERR_READ},
      // The fourth byte is skipped, never read: a file without the last one loads.
      {"16 entries, file ends before the fourth byte of entry 255", false, 54 + 1023, 0},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = indexed(8, 4, 2);
      b.colors_used = 16;
      b.pixel = [](int r, int c) { return static_cast<uint32_t>(r == 0 && c == 0 ? 200 : 4 * r + c); };
      if (!c.full_table) {
        b.table.resize(16);
        b.pixel = [](int r, int c) { return static_cast<uint32_t>(4 * r + c + 3); };
      }
      std::vector<uint8_t> file = bmp_builder::build(b);
      if (c.length != 0) file.resize(c.length, 0);
      StreamSource src(file, path);
      Sentinel s;
      ASSERT_EQ(load_bitmap(src.stream(), &s.image), c.status);
      if (c.status != 0) {
        s.expect_untouched();
        continue;
      }
      EXPECT_EQ(image_bytes(s.image), bmp_builder::expected_pixels(b));
      EXPECT_EQ(src.stream().tell(), 54u + 1024);
    }
  }
}

// Depth 0 (planes 0): a one-entry table is read, nothing is decoded, and the
// image is black, even with pixel_offset past the end.
TEST(Indexed, DepthZero) {
  struct Case {
    const char* name;
    uint32_t header_size;
    uint16_t bit_count;
    uint32_t pixel_offset;
    size_t cut;  // file length; SIZE_MAX for the whole
    int status;
    uint64_t position;
  } cases[] = {
      {"8 bits, 40-byte header", 40, 8, 58, SIZE_MAX, 0, 58},
      {"24 bits, pixel_offset 0xFFFFFFFF", 40, 24, 0xFFFFFFFF, SIZE_MAX, 0, 58},
      {"1 bit, core header: 3-byte entry", 12, 1, 0x7FFFFFFF, SIZE_MAX, 0, 29},
      {"16 bits, entry cut in its red", 40, 16, 58, 56, BMP_ERR_READ, 0},
      {"16 bits, entry without its fourth byte", 40, 16, 58, 57, 0, 58},
      {"8 bits, no entry", 40, 8, 58, 54, BMP_ERR_READ, 0},
      {"core, entry cut short", 12, 8, 29, 28, BMP_ERR_READ, 0},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b;
      b.header_size = c.header_size;
      b.planes = 0;
      b.bit_count = c.bit_count;
      b.width = 3;
      b.height = 2;
      b.table = {{0x11, 0x22, 0x33}};
      b.pixel_offset = c.pixel_offset;
      b.truncate = c.cut;
      StreamSource src(bmp_builder::build(b), path);
      DecodedImage img;
      if (!load_expecting(src, c.status, &img)) continue;
      EXPECT_EQ(img.width, 3);
      EXPECT_EQ(img.height, 2);
      EXPECT_EQ(image_bytes(img), std::vector<uint8_t>(18, 0));
      EXPECT_EQ(src.stream().tell(), c.position);
    }
  }
}

// Long rows over both paths: 800-pixel rows have no pad bytes at any depth.
TEST(Indexed, LongRows) {
  struct Case {
    uint16_t bit_count;
    int32_t width;
    int32_t height;
    uint32_t header_size;
  } cases[] = {
      {8, 800, 6, 40}, {4, 800, 6, 124}, {1, 800, 6, 12},
      // rows longer than 4 KiB, for a reader that takes a row in pieces
      {8, 4099, 3, 40}, {4, 8195, 3, 12}, {1, 32801, 3, 40},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": depth " << c.bit_count << ", "
                                      << c.width << " x " << c.height);
      Bmp b = indexed(c.bit_count, c.width, c.height);
      b.header_size = c.header_size;
      const std::vector<uint8_t> file = bmp_builder::build(b);
      const size_t entry = c.header_size > 12 ? 4 : 3;
      if (c.width == 800) {  // no pad bytes at 800 pixels
        ASSERT_EQ(file.size(), bmp_builder::natural_pixel_offset(b) +
                                   size_t{800} * c.bit_count / 8 * c.height);
      }
      ASSERT_EQ(bmp_builder::natural_pixel_offset(b) - 14 - bmp_builder::info_header_bytes(b).size(),
                (size_t{1} << c.bit_count) * entry);
      StreamSource src(file, path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
    }
  }
}

// read_color_entry stores the first min(size, 3) bytes and skips the rest;
// a failed read keeps what was stored before it.
TEST(Indexed, ReadColorEntry) {
  struct Case {
    int32_t entry_size;
    size_t available;
    int status;
    std::vector<uint8_t> stored;  // destination bytes afterwards (sentinel 0x5E)
    uint64_t position;
  } cases[] = {
      {0, 8, 0, {0x5E, 0x5E, 0x5E}, 0},
      {1, 8, 0, {1, 0x5E, 0x5E}, 1},
      {2, 8, 0, {1, 2, 0x5E}, 2},
      {3, 8, 0, {1, 2, 3}, 3},
      {4, 8, 0, {1, 2, 3}, 4},
      {7, 8, 0, {1, 2, 3}, 7},
      {4, 3, 0, {1, 2, 3}, 4},       // the skip may pass the end
      {3, 2, -1, {1, 2, 0x5E}, 2},
      {4, 1, -1, {1, 0x5E, 0x5E}, 1},
      {3, 0, -1, {0x5E, 0x5E, 0x5E}, 0},
  };
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry size " << c.entry_size << ", " << c.available
                                    << " bytes");
    StreamSource src(std::vector<uint8_t>(data.begin(), data.begin() + c.available), Path::Memory);
    std::vector<uint8_t> dst(3, 0x5E);
    EXPECT_EQ(read_color_entry(src.stream(), dst.data(), c.entry_size), c.status);
    EXPECT_EQ(dst, c.stored);
    if (c.status == 0) {
      EXPECT_EQ(src.stream().tell(), c.position);
    }
  }
}

TEST(Indexed, ReadColorTable) {
  const std::vector<uint8_t> data = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8};
  for (int32_t count : {0, -1, INT32_MIN}) {
    StreamSource src(data, Path::Memory);
    uint8_t table[3] = {0x5E, 0x5E, 0x5E};
    EXPECT_EQ(read_color_table(src.stream(), table, count, 4), 0);
    EXPECT_EQ(table[0], 0x5E);
    EXPECT_EQ(src.stream().tell(), 0u);
  }
  StreamSource src(data, Path::Memory);
  std::vector<uint8_t> table(9, 0x5E);
  EXPECT_EQ(read_color_table(src.stream(), table.data(), 3, 4), -1);  // ends in entry 2
  EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 6),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
