// SPDX-License-Identifier: MIT
// Valid 800 x 600 bitmaps of every header form (12, 40, 64 and 124 bytes)
// and every depth (1, 4, 8, 16, 24), cut short: at every offset inside the
// headers and the colour table, and at a spread of offsets inside the rows.
// In-process every cut is a read error that leaves the destination alone;
// through the binary a handful of cuts a file give the bitmap message, exit
// status 1 and no file.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "robust_inputs.h"

namespace {

using robust::Form;

constexpr size_t FILE_HEADER_BYTES = 14;
constexpr size_t ROW_CUTS = 64;  // evenly spread over the rows, besides the row edges

struct Layout {
  size_t table_start;  // behind the info header
  size_t rows_start;   // behind the colour table
  size_t stride;       // bytes of a stored row
  size_t size;         // the whole file
};

Layout layout_of(const bmp_builder::Bmp& b, size_t size) {
  Layout l;
  l.table_start = FILE_HEADER_BYTES + bmp_builder::info_length(b.header_size);
  l.rows_start = bmp_builder::natural_pixel_offset(b);
  l.stride = static_cast<size_t>((800 * b.bit_count + 7) / 8);  // 800 pixels need no pad
  l.size = size;
  return l;
}

std::vector<size_t> cut_points(const Layout& l) {
  std::set<size_t> cuts;
  for (size_t k = 0; k < l.rows_start; ++k) cuts.insert(k);  // tables are 1 KiB at most
  const size_t rows = l.size - l.rows_start;
  for (size_t j = 0; j < ROW_CUTS; ++j) cuts.insert(l.rows_start + rows * j / ROW_CUTS);
  for (size_t k : {l.rows_start + 1, l.rows_start + l.stride - 1, l.rows_start + l.stride,
                   l.size - l.stride, l.size - 1})
    cuts.insert(k);
  return {cuts.begin(), cuts.end()};
}

class TruncatedBitmap : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    bmp_ = robust::bitmap_800x600(GetParam());
    file_ = bmp_builder::build(bmp_);
    layout_ = layout_of(bmp_, file_.size());
  }
  bmp_builder::Bmp bmp_;
  std::vector<uint8_t> file_;
  Layout layout_;
};

TEST_P(TruncatedBitmap, EveryCutIsAReadErrorThatLeavesTheImageAlone) {
  // Whole, the file loads: the cuts below are cuts of a sound bitmap.
  {
    ByteStream in(file_.data(), file_.size());
    DecodedImage image;
    ASSERT_EQ(load_bitmap(in, &image), 0);
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    const std::vector<uint8_t> expected = bmp_builder::expected_pixels(bmp_);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), image.pixels.get()));
  }
  const std::vector<size_t> cuts = cut_points(layout_);
  int failures = 0;
  for (size_t cut : cuts) {
    // A buffer of exactly the cut's length, so that a read past it shows
    // under AddressSanitizer.
    const std::vector<uint8_t> part(file_.begin(), file_.begin() + static_cast<ptrdiff_t>(cut));
    ByteStream in(part.data(), part.size());
    DecodedImage image;
    image.width = -77;
    image.height = -88;
    const int status = load_bitmap(in, &image);
    if (status != BMP_ERR_READ || image.width != -77 || image.height != -88 || image.pixels) {
      ADD_FAILURE() << "cut at " << cut << " of " << file_.size() << ": status " << status
                    << ", image " << image.width << " x " << image.height;
      if (++failures == 5) break;
    }
  }
  RecordProperty("cuts", static_cast<int>(cuts.size()));
}

TEST_P(TruncatedBitmap, BinaryReportsTheBitmapAndWritesNothing) {
  const Layout& l = layout_;
  std::vector<size_t> cuts = {7, l.table_start - 1, (l.rows_start + l.size) / 2, l.size - 1};
  if (l.rows_start > l.table_start) cuts.push_back((l.table_start + l.rows_start) / 2);
  TempDir dir;
  write_file(dir.file("x1oemconfig.he_"), robust::firmware_template(4));
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    write_file(dir.file("in.bmp"), std::vector<uint8_t>(file_.begin(), file_.begin() + static_cast<ptrdiff_t>(cut)));
    const std::vector<std::string> before = robust::tree(dir.path());
    ProcessResult r = robust::run_guarded(
        {CORVANE_BIN, dir.file("in.bmp"), dir.file("x1oemconfig.he_"), dir.file("out.he_")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, robust::READ_ERROR);
    EXPECT_EQ(robust::tree(dir.path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(robust, TruncatedBitmap, ::testing::ValuesIn(robust::all_forms()),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return robust::form_name(info.param);
                         });

}  // namespace
