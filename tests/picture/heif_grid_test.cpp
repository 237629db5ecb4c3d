// SPDX-License-Identifier: MIT
// A HEIF grid read from its boxes: its layout, its turns as an EXIF
// orientation, and no grid from a file cut anywhere short.
#include "picture/heif_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_pictures.h"

namespace {

TEST(HeifGrid, IsReadWithItsLayoutAndTurns) {
  const struct {
    const char* file;
    int orientation;
    bool av1;
  } cases[] = {{"grid.heic", 1, false},
               {"grid-r1.heic", 8, false},
               {"grid-r3m0.heic", 7, false},
               {"grid-m1.heic", 2, false},
               {"grid.avif", 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = test_pictures::file(c.file);
    HeifGrid grid;
    std::string why;
    ASSERT_EQ(read_heif_grid(bytes.data(), bytes.size(), &grid, &why), HEIF_GRID_READ) << why;
    EXPECT_EQ(grid.columns, 5);
    EXPECT_EQ(grid.rows, 4);
    EXPECT_EQ(grid.width, 300);
    EXPECT_EQ(grid.height, 201);
    EXPECT_EQ(grid.tile_width, 64);
    EXPECT_EQ(grid.tile_height, 64);
    EXPECT_EQ(grid.orientation, c.orientation);
    EXPECT_EQ(grid.av1, c.av1);
    ASSERT_EQ(grid.tiles.size(), 20u);
    // Each tile file holds the tile's data whole, last.
    std::vector<uint8_t> tile_file;
    heif_tile_file(bytes.data(), grid, 19, &tile_file);
    std::vector<uint8_t> data;
    for (const HeifExtent& e : grid.tiles[19].data) {
      data.insert(data.end(), bytes.begin() + e.offset, bytes.begin() + e.offset + e.length);
    }
    ASSERT_GT(tile_file.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), tile_file.end() - data.size()));
  }
}

// libheif writes a picture whose sides are no multiple of 64 as a grid of
// one tile; one that is, as a single coded picture.
TEST(HeifGrid, OneTileIsAGridAndOnePictureNone) {
  std::vector<uint8_t> bytes = test_pictures::file("pattern.heic");
  HeifGrid grid;
  std::string why;
  ASSERT_EQ(read_heif_grid(bytes.data(), bytes.size(), &grid, &why), HEIF_GRID_READ) << why;
  EXPECT_EQ(grid.columns * grid.rows, 1);
  EXPECT_EQ(grid.width, 40);
  EXPECT_EQ(grid.height, 30);
  EXPECT_EQ(grid.tile_width, 64);
  bytes = test_pictures::file("single.heic");
  EXPECT_EQ(read_heif_grid(bytes.data(), bytes.size(), &grid, &why), HEIF_NOT_GRID) << why;
}

TEST(HeifGrid, AFileCutShortIsNeverAGrid) {
  const std::vector<uint8_t> bytes = test_pictures::file("grid.heic");
  for (size_t n = 0; n < bytes.size(); ++n) {
    HeifGrid grid;
    std::string why;
    const int read = read_heif_grid(bytes.data(), n, &grid, &why);
    ASSERT_NE(read, HEIF_GRID_READ) << "cut at " << n;
    if (read == HEIF_GRID_DAMAGED) {
      ASSERT_FALSE(why.empty());
    }
  }
}

}  // namespace
