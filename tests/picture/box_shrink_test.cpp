// SPDX-License-Identifier: MIT
// The decoder's streaming pre-shrink: the mean of each block in linear
// light with the alpha premultiplied, blocks cut by the edges of what they
// have, one row of the result as soon as its rows are in.
#include <gtest/gtest.h>

#include <vector>

#include "picture/box_shrink.h"

namespace {

struct Rows {
  std::vector<std::vector<uint8_t>> rows;
  size_t width = 0;
};

int keep(void* context, const uint8_t* row) {
  auto* r = static_cast<Rows*>(context);
  r->rows.emplace_back(row, row + 4 * r->width);
  return 0;
}

// width x height pixels of `pixel(x, y)`, fed a row at a time.
template <typename Pixel>
Rows shrink(int32_t width, int32_t height, int32_t box, Pixel pixel) {
  BoxShrink s;
  EXPECT_EQ(s.start(width, height, box), 0);
  Rows out;
  out.width = static_cast<size_t>(s.width());
  std::vector<uint8_t> row(4 * static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const std::vector<int> p = pixel(x, y);
      for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<uint8_t>(p[k]);
    }
    EXPECT_EQ(s.rows(row.data(), 1, keep, &out), 0);
    EXPECT_EQ(out.rows.size(), static_cast<size_t>((y + 1) / box + ((y + 1 == height && (y + 1) % box) ? 1 : 0)))
        << "a row of the result is out as soon as its block is in";
  }
  EXPECT_EQ(out.rows.size(), static_cast<size_t>(s.height()));
  EXPECT_EQ(s.rows(row.data(), 1, keep, &out), -1) << "a row more than the picture has";
  return out;
}

std::vector<int> at(const Rows& r, size_t x, size_t y) {
  const uint8_t* p = r.rows[y].data() + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

TEST(BoxShrink, AveragesBlocksInLinearLight) {
  // Black and white columns: half the light of white, sRGB 188 (not 128).
  const Rows stripes = shrink(8, 4, 4, [](int x, int) {
    return x % 2 ? std::vector<int>{255, 255, 255, 255} : std::vector<int>{0, 0, 0, 255};
  });
  EXPECT_EQ(at(stripes, 0, 0), (std::vector<int>{188, 188, 188, 255}));
  EXPECT_EQ(at(stripes, 1, 0), (std::vector<int>{188, 188, 188, 255}));
  // A colour's transparent neighbours lend it nothing but their alpha.
  const Rows half = shrink(2, 2, 2, [](int x, int) {
    return x == 0 ? std::vector<int>{200, 40, 10, 255} : std::vector<int>{0, 255, 0, 0};
  });
  EXPECT_EQ(at(half, 0, 0), (std::vector<int>{200, 40, 10, 128}));
  // A flat colour stays itself.
  const Rows flat = shrink(6, 6, 3, [](int, int) { return std::vector<int>{17, 130, 250, 255}; });
  EXPECT_EQ(at(flat, 1, 1), (std::vector<int>{17, 130, 250, 255}));
}

TEST(BoxShrink, BlocksAtTheEdgesAverageWhatTheyHave) {
  // 5 x 5 by 2: 3 x 3, the last column and row blocks of one pixel's width.
  const Rows r = shrink(5, 5, 2, [](int x, int y) {
    return x == 4 || y == 4 ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 255, 255};
  });
  ASSERT_EQ(r.rows.size(), 3u);
  ASSERT_EQ(r.width, 3u);
  EXPECT_EQ(at(r, 0, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(r, 2, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(r, 2, 2), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(r, 1, 2), (std::vector<int>{255, 0, 0, 255}));
}

}  // namespace
