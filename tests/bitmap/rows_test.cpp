// SPDX-License-Identifier: MIT
// The row-size helpers and decode_rows called directly.
#include <climits>
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/rows.h"
#include "stream_source.h"

namespace {

// Index bytes and pad bytes of one stored row, from the worked table of
// the indexed depths and the 24-bit rule (width mod 4), plus the widest rows.
struct RowCase {
  int32_t width;
  uint64_t bytes[5];  // at depths 1, 4, 8, 16, 24
  int32_t pad[5];
};

constexpr int32_t DEPTHS[5] = {1, 4, 8, 16, 24};

const RowCase ROW_CASES[] = {
    {1, {1, 1, 1, 2, 3}, {3, 3, 3, 2, 1}},
    {2, {1, 1, 2, 4, 6}, {3, 3, 2, 0, 2}},
    {3, {1, 2, 3, 6, 9}, {3, 2, 1, 2, 3}},
    {4, {1, 2, 4, 8, 12}, {3, 2, 0, 0, 0}},
    {5, {1, 3, 5, 10, 15}, {3, 1, 3, 2, 1}},
    {6, {1, 3, 6, 12, 18}, {3, 1, 2, 0, 2}},
    {7, {1, 4, 7, 14, 21}, {3, 0, 1, 2, 3}},
    {8, {1, 4, 8, 16, 24}, {3, 0, 0, 0, 0}},
    {9, {2, 5, 9, 18, 27}, {2, 3, 3, 2, 1}},
    {17, {3, 9, 17, 34, 51}, {1, 3, 3, 2, 1}},
    {25, {4, 13, 25, 50, 75}, {0, 3, 3, 2, 1}},
    {32, {4, 16, 32, 64, 96}, {0, 0, 0, 0, 0}},
    {33, {5, 17, 33, 66, 99}, {3, 3, 3, 2, 1}},
    {800, {100, 400, 800, 1600, 2400}, {0, 0, 0, 0, 0}},
    {INT32_MAX,
     {268435456, 1073741824, 2147483647, 4294967294, 6442450941},
     {0, 0, 1, 2, 3}},
};

TEST(Rows, PixelAndPadBytes) {
  for (const RowCase& c : ROW_CASES) {
    for (int d = 0; d < 5; ++d) {
      SCOPED_TRACE(testing::Message() << "width " << c.width << " depth " << DEPTHS[d]);
      EXPECT_EQ(row_pixel_bytes(c.width, DEPTHS[d]), c.bytes[d]);
      EXPECT_EQ(row_pad_bytes(c.width, DEPTHS[d]), c.pad[d]);
      EXPECT_EQ(row_stride_bytes(c.width, DEPTHS[d]), c.bytes[d] + static_cast<uint64_t>(c.pad[d]));
      EXPECT_EQ((c.bytes[d] + c.pad[d]) % 4, 0u);
    }
  }
}

// Rows labelled by their index; decoded bottom-up they come in reverse
// order, each row's bytes kept in order, at a direct and an indexed depth.
TEST(Rows, BottomUpRowsAreReversed) {
  ColorTable table;  // entry k is k, k + 1, k + 2
  table.count = 256;
  table.entries = allocate_zeroed<uint8_t>(3 * 256);
  for (int k = 0; k < 256; ++k) {
    for (int j = 0; j < 3; ++j) table.entries[3 * k + j] = static_cast<uint8_t>(k + j);
  }
  for (int32_t depth : {24, 8}) {
    for (int32_t width : {1, 2, 3}) {
      for (int32_t height : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << width << " x " << height);
        const size_t row_bytes = 3 * width;
        const size_t stored = depth == 24 ? row_bytes : static_cast<size_t>(width);
        const size_t stride = (stored + 3) / 4 * 4;
        std::vector<uint8_t> data(stride * height, 0xEE), want(row_bytes * height);
        for (int32_t r = 0; r < height; ++r) {
          for (size_t i = 0; i < stored; ++i) data[r * stride + i] = static_cast<uint8_t>(16 * r + i);
          uint8_t* w = want.data() + (height - 1 - r) * row_bytes;
          for (size_t i = 0; i < row_bytes; ++i) {
            w[i] = depth == 24 ? static_cast<uint8_t>(16 * r + i)
                               : static_cast<uint8_t>(16 * r + i / 3 + i % 3);
          }
        }
        StreamSource src(data, Path::Memory);
        std::vector<uint8_t> buf(row_bytes * height);
        ASSERT_EQ(decode_rows(src.stream(), buf.data(), width, height, depth, &table, true), 0);
        EXPECT_EQ(buf, want);
      }
    }
  }
}

// Depths that decode_rows does not decode read nothing and leave the buffer.
TEST(Rows, OtherDepthsReadNothing) {
  for (int32_t depth : {0, 2, 32}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    const std::vector<uint8_t> data = {9, 9, 9, 9};
    StreamSource src(data, Path::Memory);
    std::vector<uint8_t> buf(3 * 2 * 2, 0x5C);
    EXPECT_EQ(decode_rows(src.stream(), buf.data(), 2, 2, depth, nullptr), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(12, 0x5C));
    EXPECT_EQ(src.stream().tell(), 0u);
  }
}

// decode_rows keeps rows in file order (no flip) and leaves the stream behind
// the last row's pad, even past the end of the data.
TEST(Rows, Decode24InFileOrder) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 0xAA, 0xAA, 7, 8, 9, 10, 11, 12};
  StreamSource src(data, Path::Memory);
  std::vector<uint8_t> buf(12);
  ASSERT_EQ(decode_rows(src.stream(), buf.data(), 2, 2, 24, nullptr), 0);
  EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(src.stream().tell(), 16u);
}

}  // namespace
