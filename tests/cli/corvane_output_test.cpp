// SPDX-License-Identifier: MIT
// The output firmware file, byte for byte, and read back by an independent
// Intel HEX tool.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"

namespace {

// Colours as 0xRRGGBB and the words they convert to.
constexpr uint32_t RED = 0xE02030;       // 0xE106
constexpr uint32_t BLUE = 0x102860;      // 0x114C
constexpr uint32_t CD = 0xFFFB6F;        // 0xFFCD, written as 0xFFED
constexpr uint32_t ED = 0xFFFC68;        // 0xFFED: the same word, but not the same colour
constexpr uint16_t WORD_RED = 0xE106;
constexpr uint16_t WORD_BLUE = 0x114C;
constexpr uint16_t WORD_ED = 0xFFED;

struct Segment {
  uint32_t rgb;
  uint16_t word;  // as written
  int length;
};

// Row r as segments of equal colour, neighbours always different words
// before the 0xCD change. Odd rows run in reverse, so a row that ends in
// blue is followed by one that starts in blue.
std::vector<Segment> row_segments(int r) {
  const int red = 1 + r % 250;
  std::vector<Segment> s = {{RED, WORD_RED, red},       {CD, WORD_ED, 1}, {ED, WORD_ED, 1},
                            {CD, WORD_ED, 2},           {BLUE, WORD_BLUE, 800 - red - 4}};
  if (r % 2 == 1) std::reverse(s.begin(), s.end());
  return s;
}

uint32_t picture(int r, int c) {
  for (const Segment& s : row_segments(r)) {
    if (c < s.length) return s.rgb;
    c -= s.length;
  }
  return 0;
}

// The image as the device reads it, built from the segments: runs of at
// most 204, single pixels as literals.
std::vector<uint16_t> expected_image() {
  std::vector<uint16_t> words = {800, 600, 0x0110, 0, 0, 0x1A00, 0, 0x00E0, 0, 0, 0, 0, 0x0100};
  for (int r = 0; r < 600; ++r) {
    for (const Segment& s : row_segments(r)) {
      for (int left = s.length; left > 0;) {
        int k = left < 204 ? left : 204;
        if (k > 1) words.push_back(static_cast<uint16_t>(k << 8 | 0xCD));
        words.push_back(s.word);
        left -= k;
      }
    }
  }
  return words;
}

TEST(Output, IsTheTemplateWithTheNewImageByteForByte) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, picture));
  write_file(dir.file("crlf.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  write_file(dir.file("lf.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\n"));
  ProcessResult crlf =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("crlf.he_"), dir.file("a.he_")});
  ProcessResult lf =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("lf.he_"), dir.file("b.he_")});
  ASSERT_EQ(crlf.status, 0) << crlf.err;
  ASSERT_EQ(lf.status, 0) << lf.err;
  // The changed colours are reported, and the run goes on.
  EXPECT_EQ(crlf.err,
            "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n");

  std::vector<std::string> tail(hex_builder::TEMPLATE_LINES.begin() + 5, hex_builder::TEMPLATE_LINES.end());
  const std::string expected = hex_builder::TEMPLATE_LINES[0] + "\r\n" + hex_builder::TEMPLATE_LINES[1] + "\r\n" +
                               hex_builder::join(hex_builder::data_records(hex_builder::bytes_of(expected_image()))) + hex_builder::join(tail);
  const std::string output = read_file(dir.file("a.he_"));
  EXPECT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected) << "first difference at byte "
                                  << std::mismatch(output.begin(), output.end(), expected.begin())
                                             .first -
                                         output.begin();
  EXPECT_EQ(read_file(dir.file("b.he_")), output);
}

TEST(Output, AnIndependentReaderFindsTheImageFromAddressZero) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, picture));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  ASSERT_EQ(
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("o.he_")}).status,
      0);
  // The head sets segment E000, so the image lies at 0xE0000; srec_cat
  // refuses any record whose checksum is wrong.
  ProcessResult r = run_process({"/usr/bin/srec_cat", dir.file("o.he_"), "-intel", "-crop",
                                 "0xE0000", "0xF0000", "-offset", "-0xE0000", "-o",
                                 dir.file("image.bin"), "-binary"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes;
  for (uint16_t w : expected_image()) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  EXPECT_TRUE(read_file(dir.file("image.bin")) == bytes);
}

}  // namespace
