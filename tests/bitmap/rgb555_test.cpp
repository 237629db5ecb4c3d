// SPDX-License-Identifier: MIT
// Rows of 16 bits per pixel: little-endian X1R5G5B5 words, no colour table.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "stream_source.h"
#include "support/bmp_builder.h"

namespace {

using bmp_builder::Bmp;

Bmp rgb555(int32_t width, int32_t height) {
  Bmp b;
  b.bit_count = 16;
  b.width = width;
  b.height = height;
  b.pixel = bmp_builder::asymmetric_rgb555;
  return b;
}

// The 8-bit value of each 5-bit value, written out: the top three bits of v
// repeated below its five.
const uint8_t WIDENED[32] = {0,   8,   16,  24,  33,  41,  49,  57,  66,  74,  82,
                             90,  99,  107, 115, 123, 132, 140, 148, 156, 165, 173,
                             181, 189, 198, 206, 214, 222, 231, 239, 247, 255};

// One row of literal words, top-down, width 4 (no pad): the low byte comes
// first, red is bits 14-10, green 9-5, blue 4-0, and bit 15 changes nothing.
TEST(Rgb555, WorkedWords) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;       // four words as stored
    std::vector<uint8_t> expected;  // blue, green, red of the four pixels
  } cases[] = {
      {"pure red, green, blue, white", {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F},
       {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}},
      {"bit 15 set on the same four", {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF},
       {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}},
      {"byte order: 0x0001 is blue 1, 0x0100 is green 8",
       {0x01, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00, 0x04},
       {8, 0, 0, 0, 66, 0, 0, 0, 0, 0, 0, 8}},
      {"green across the byte boundary: 0x0060 is 3, 0x0300 is 24",
       {0x60, 0x00, 0x00, 0x03, 0x21, 0x04, 0x42, 0x08},
       {0, 24, 0, 0, 198, 0, 8, 8, 8, 16, 16, 16}},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = rgb555(4, -1);
      b.pixel = nullptr;
      b.pixel_data = c.row;
      StreamSource src(bmp_builder::build(b), path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(image_bytes(img), c.expected);
    }
  }
}

// Every 5-bit value in every channel widens to its table value: pixel v of
// the row holds red v, green 31 - v, blue (7 v) mod 32.
TEST(Rgb555, EveryValueWidens) {
  Bmp b = rgb555(32, -1);
  b.pixel = [](int, int v) {
    return static_cast<uint32_t>(v << 10 | (31 - v) << 5 | ((7 * v) & 31));
  };
  StreamSource src(bmp_builder::build(b), Path::Memory);
  DecodedImage img;
  ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
  const std::vector<uint8_t> got = image_bytes(img);
  ASSERT_EQ(got.size(), 96u);
  for (int v = 0; v < 32; ++v) {
    SCOPED_TRACE(testing::Message() << "value " << v);
    EXPECT_EQ(got[3 * v], WIDENED[(7 * v) & 31]);
    EXPECT_EQ(got[3 * v + 1], WIDENED[31 - v]);
    EXPECT_EQ(got[3 * v + 2], WIDENED[v]);
  }
}

// Widths around the pad (2 bytes for odd widths, none for even ones), rows
// longer than one 4 KiB read, both row orders and both header layouts.
TEST(Rgb555, WidthsAndRowOrders) {
  for (Path path : BOTH_PATHS) {
    for (int32_t width : {1, 2, 3, 4, 5, 2049}) {
      for (int32_t height : {3, -3}) {
        for (uint32_t header_size : {12u, 40u, 124u}) {
          if (header_size == 12 && height < 0) continue;  // a core header is bottom-up only
          SCOPED_TRACE(testing::Message() << path_name(path) << ": " << width << " x " << height
                                          << ", header_size " << header_size);
          Bmp b = rgb555(width, height);
          b.header_size = header_size;
          expect_loads_as_built(b, path);
        }
      }
    }
  }
}

// No table is read: a file whose rows start right behind the info header and
// which has no room for one loads, and rows at pixel_offset are found even
// when the bytes behind the header are anything at all.
TEST(Rgb555, NoColourTable) {
  struct Case {
    const char* name;
    uint32_t header_size;
    std::optional<uint32_t> pixel_offset;
  } cases[] = {
      {"rows behind a 40-byte header, 62 bytes in all", 40, std::nullopt},
      {"rows behind a core header", 12, std::nullopt},
      {"rows behind a 108-byte header", 108, std::nullopt},
      {"rows at 70, a gap of 16 bytes before them", 40, 70},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = rgb555(2, 2);
      b.header_size = c.header_size;
      b.pixel_offset = c.pixel_offset;
      const std::vector<uint8_t> file = bmp_builder::build(b);
      if (c.header_size == 40 && !c.pixel_offset) {
        ASSERT_EQ(file.size(), 62u);
      }
      StreamSource src(file, path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
      EXPECT_EQ(src.stream().tell(), 14 + bmp_builder::info_length(c.header_size));
    }
  }
}

}  // namespace
