// SPDX-License-Identifier: MIT
// The row-size helpers, flip_rows, and decode_rows called directly.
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

// Rows labelled by their index; flip_rows reverses them and keeps each row's
// bytes in order.
TEST(Rows, FlipRows) {
  for (int32_t width : {1, 2, 3}) {
    for (int32_t height : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      const size_t row_bytes = 3 * width;
      std::vector<uint8_t> buf(row_bytes * height), want(buf.size());
      for (int32_t r = 0; r < height; ++r) {
        for (size_t i = 0; i < row_bytes; ++i) {
          buf[r * row_bytes + i] = static_cast<uint8_t>(16 * r + i);
          want[(height - 1 - r) * row_bytes + i] = static_cast<uint8_t>(16 * r + i);
        }
      }
      flip_rows(buf.data(), width, height);
      EXPECT_EQ(buf, want);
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
