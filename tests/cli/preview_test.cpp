// SPDX-License-Identifier: MIT
// corvane-preview end to end: pictures through corvane and back, the example
// template's old image, broken firmware files, usage and output failures.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/hex_builder.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/process.h"
#include "support/startup_oracle.h"
#include "support/windows_programs.h"

namespace {

// Serves two ends: the template that corvane fills in the round-trip tests, and a firmware file
// whose own startup image ExampleTemplateShowsItsBands previews.
const std::string EXAMPLE_TEMPLATE = std::string(CORVANE_EXAMPLES) + "/x1oemconfig.he_";

// Takes the arguments by value because the program's path is put in front of them. Callers pass
// just what follows the program name, so an empty list runs the tool with no arguments at all.
ProcessResult preview(std::vector<std::string> args, const ProcessOptions& options = {}) {
  args.insert(args.begin(), CORVANE_PREVIEW_BIN);
  return run_process(args, options);
}

ProcessResult corvane(const std::string& bmp, const std::string& templ, const std::string& out) {
  return run_process({CORVANE_BIN, bmp, templ, out});
}

// Builds the value from the highest byte down, so the bytes 20 03 00 00 give 0x320, or 800. The
// cast to uint8_t keeps a char of 0x80 or more from being sign-extended into the upper bits. The
// caller must make sure that four bytes exist at `at`.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

uint16_t le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// A 24-bit BMP as the preview must write it, read back: pixels blue, green,
// red, top row first. Any other layout fails the test.
struct Picture {
  // Width and height stay 0 and pixels stays empty when read_bmp24 cannot take the file apart, so
  // a caller that checks the size first does not index into missing pixels.
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Uses EXPECT rather than ASSERT, since a function that returns a value cannot use gtest's fatal
// checks. One call can therefore report several wrong header fields; only a short file, a size
// without pixels or a wrong file length makes it return early with an empty Picture.
Picture read_bmp24(const std::string& path) {
  Picture p;
  const std::string f = read_file(path);
  EXPECT_GE(f.size(), 54u);
  // The checks below index up to byte 53, so a shorter file has to stop here; the EXPECT above
  // records the failure but does not end the function.
  if (f.size() < 54) return p;
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(le32(f, 2), f.size()) << "file size field";
  EXPECT_EQ(le32(f, 10), 54u) << "pixel offset";
  EXPECT_EQ(le32(f, 14), 40u) << "info header length";
  const int32_t width = static_cast<int32_t>(le32(f, 18));
  const int32_t height = static_cast<int32_t>(le32(f, 22));
  EXPECT_EQ(le16(f, 26), 1) << "planes";
  EXPECT_EQ(le16(f, 28), 24) << "bits per pixel";
  EXPECT_EQ(le32(f, 30), 0u) << "compression";
  EXPECT_GT(height, 0) << "rows bottom-up";
  const size_t row = 3 * static_cast<size_t>(width);
  // Rounds the row up to a multiple of four bytes, as BMP rows are stored. A 5-pixel row has 15
  // bytes and a stride of (15 + 3) / 4 * 4 = 16; an 800-pixel row has 2400 bytes and needs no
  // padding.
  const size_t stride = (row + 3) / 4 * 4;
  EXPECT_EQ(f.size(), 54 + stride * static_cast<size_t>(height));
  EXPECT_EQ(le32(f, 6), 0u) << "reserved fields";
  EXPECT_EQ(le32(f, 34), stride * static_cast<size_t>(height)) << "image size field: the padded rows";
  EXPECT_EQ(le32(f, 46), 0u) << "colours used";
  EXPECT_EQ(le32(f, 50), 0u) << "important colours";
  // The exact length check is what keeps the row loop inside the file: once it holds, every row
  // and its padding lie within f.
  if (width <= 0 || height <= 0 || f.size() != 54 + stride * static_cast<size_t>(height)) return p;
  p.width = width;
  p.height = height;
  for (int32_t r = 0; r < height; ++r) {
    // The file stores the bottom row first, so the top row is read from the end. With height 3 and
    // stride 16, row 0 starts at 54 + 16 * 2 = 86 and row 2 at 54.
    const size_t at = 54 + stride * static_cast<size_t>(height - 1 - r);
    p.pixels.insert(p.pixels.end(), f.begin() + static_cast<long>(at),
                    f.begin() + static_cast<long>(at + row));
    // Padding bytes must be zero. When the width needs no padding this compares two empty strings;
    // for row 0 the start is then exactly f.size(), which substr still accepts.
    EXPECT_EQ(f.substr(at + row, stride - row), std::string(stride - row, '\0')) << "pad of row " << r;
  }
  return p;
}

using startup_oracle::shown;

// What the preview of an 800 x 600 picture given as 0xRRGGBB must show.
std::vector<uint8_t> expected_preview(const bmp_builder::PixelFn& pixel) {
  // Follows each pixel through the same steps the two programs take together: cut to RGB565,
  // changed by the 0xCD rule, widened to 8-bit channels. The low byte of 0xRRGGBB is blue, so it
  // is passed first. Pixels are appended top row first, the order in which read_bmp24 returns
  // them.
  std::vector<uint8_t> out;
  out.reserve(800 * 600 * 3);
  for (int r = 0; r < 600; ++r) {
    for (int c = 0; c < 800; ++c) {
      const uint32_t v = pixel(r, c);
      const uint16_t word = startup_oracle::stored_word(
          startup_oracle::rgb565(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                 static_cast<uint8_t>(v >> 16)));
      const std::vector<uint8_t> bgr = shown(word);
      out.insert(out.end(), bgr.begin(), bgr.end());
    }
  }
  return out;
}

// Sets only the size and the pixel source, leaving the rest of the layout to the builder's
// defaults. The size is fixed at 800 x 600, which expected_preview also assumes.
std::vector<uint8_t> bmp_of(const bmp_builder::PixelFn& pixel) {
  bmp_builder::Bmp b;
  b.width = 800;
  b.height = 600;
  b.pixel = pixel;
  return bmp_builder::build(b);
}

// One colour everywhere makes the encoded size predictable. A run holds at most 204 pixels, so 800
// pixels take 4 runs of two words each; 600 rows give 4800 words, and with the 13 header words
// that is 4813 words or 9626 bytes.
uint32_t flat(int, int) { return 0x336699; }

// Mixes long runs, curved and slanted edges whose run lengths change from row to row, and
// single-pixel detail. The first matching shape wins, and whatever matches none is background.
uint32_t shapes(int r, int c) {
  if (r >= 40 && r < 110 && c >= 60 && c < 740) return 0xF0F0F0;              // bar
  if ((c - 250) * (c - 250) + (r - 330) * (r - 330) < 140 * 140) return 0xF8D020;  // disc
  // The left edge is upright and the right edge moves in towards it going down: row 380 is filled
  // for all 230 columns, while row 559 keeps just columns 470 and 471. Cross-multiplying avoids
  // rounding from a division.
  if (c >= 470 && c < 700 && r >= 380 && r < 560 && (c - 470) * 180 < (560 - r) * 230)
    return 0x30C040;                                                            // wedge
  // Neighbouring columns differ here, so these ten pixels of each row offer no run to the encoder.
  if (c >= 760 && c < 770) return (r + c) % 2 ? 0x000000 : 0xFFFFFF;           // checks
  return 0x102860;
}

// RGB565 words with low byte 0xCD, beside the colour each is changed to.
uint32_t cd_colours(int r, int c) {
  // Two rows out of three are plain, so the special colours start afresh after ordinary rows.
  if (r % 3 != 0) return 0x202020;
  if (c < 60) {
    static const uint32_t mix[] = {
        0xFFFB6F,  // 0xFFCD
        0x105868,  // 0x12CD
        0x105C68,  // 0x12ED, what 0x12CD becomes
        0x175B6F,  // 0x12CD again, from other low bits
    };
    // No two neighbours have the same input colour, yet three out of four end up as the same
    // stored word: 0x12CD becomes 0x12ED, 0x12ED stays, and 0x12CD from other low bits becomes
    // 0x12ED too. Equality of input pixels and equality of stored words therefore give different
    // run boundaries.
    return mix[c % 4];
  }
  if (c < 120) return 0xFFFB6F;  // a run of an 0xCD colour
  return 0x202020;
}

// The largest image the format takes: 32,755 encoded words, 65,536 bytes.
// 35 rows of 800 literals, a row of 237 literals and 3 runs, 564 rows of 4
// runs: 28,000 + 243 + 4,512 words.
uint32_t largest(int r, int c) {
  // The alternating p and q leave no equal neighbours, so each takes one literal word. In row 35
  // the 563 fill pixels split into runs of 204, 204 and 155, six words after 237 literals. With
  // the 13 header words the total is 32,768 words, so changing 35 or 237 moves the image off the
  // limit.
  const uint32_t p = 0xFF0000, q = 0x0000FF, fill = 0x00FF00;
  if (r < 35 || (r == 35 && c < 237)) return c % 2 ? q : p;
  return fill;
}

// Each picture is checked twice: the preview against the expected colours, then a second trip
// through both programs that must give the same BMP. The second trip shows that the widened
// colours fall back onto the RGB565 words they came from. A failed ASSERT ends the whole test, so
// later cases do not run.
TEST(PreviewTool, RoundTripThroughCorvane) {
  struct Case {
    const char* name;
    bmp_builder::PixelFn pixel;
    std::string size_line;  // the report's size line, where the picture fixes it
  } cases[] = {
      {"flat", flat, "  encoded size  9626 of 65536 bytes (14.7%)\n"},
      {"shapes", shapes, ""},
      {"0xCD colours", cd_colours, ""},
      {"largest accepted", largest, "  encoded size  65536 of 65536 bytes (100.0%)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("in.bmp"), bmp_of(c.pixel));
    ASSERT_EQ(corvane(dir.file("in.bmp"), EXAMPLE_TEMPLATE, dir.file("a.he_")).status, 0);
    ProcessResult first = preview({dir.file("a.he_"), dir.file("a.bmp")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // An empty size_line means that the case makes no claim about the encoded size.
    if (!c.size_line.empty()) {
      EXPECT_NE(first.out.find(c.size_line), std::string::npos) << first.out;
    }
    const Picture got = read_bmp24(dir.file("a.bmp"));
    EXPECT_EQ(got.width, 800);
    EXPECT_EQ(got.height, 600);
    EXPECT_TRUE(got.pixels == expected_preview(c.pixel)) << "preview differs from the input";

    // The preview converts to the same image again.
    ASSERT_EQ(corvane(dir.file("a.bmp"), EXAMPLE_TEMPLATE, dir.file("b.he_")).status, 0);
    ASSERT_EQ(preview({dir.file("b.he_"), dir.file("b.bmp")}).status, 0);
    EXPECT_TRUE(read_file(dir.file("a.bmp")) == read_file(dir.file("b.bmp")));
  }
}

// Compares the whole report, so any change to its wording or spacing shows here. The figures agree
// with each other: 600 rows of 4 runs make 2400 runs, and 9626 bytes at 16 to a record need 601
// full records and one of 10 bytes.
TEST(PreviewTool, ExampleTemplateShowsItsBands) {
  TempDir dir;
  ProcessResult r = preview({EXAMPLE_TEMPLATE, dir.file("old.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, EXAMPLE_TEMPLATE + ": startup image 800 x 600\n"
                   "  encoded size  9626 of 65536 bytes (14.7%)\n"
                   "  runs          2400\n"
                   "  literals      0\n"
                   "  records       602\n"
                   "Wrote " + dir.file("old.bmp") + "\n");
  const Picture p = read_bmp24(dir.file("old.bmp"));
  ASSERT_EQ(p.width, 800);
  ASSERT_EQ(p.height, 600);
  // Six bands of 100 rows: blue, green, red, yellow, black, white.
  struct Probe {
    // The probes sit on band edges (rows 99, 100, 499, 500) and on borders between runs of 204
    // pixels: column 204 opens the second run, 611 closes the third and 612 opens the fourth.
    int row, col;
    std::vector<uint8_t> bgr;
  } probes[] = {{0, 0, {0xFF, 0, 0}},       {99, 799, {0xFF, 0, 0}},
                {100, 0, {0, 0xFF, 0}},     {250, 400, {0, 0, 0xFF}},
                {350, 204, {0, 0xFF, 0xFF}}, {499, 611, {0, 0, 0}},
                {500, 612, {0xFF, 0xFF, 0xFF}}, {599, 799, {0xFF, 0xFF, 0xFF}}};
  for (const auto& probe : probes) {
    SCOPED_TRACE("row " + std::to_string(probe.row) + " col " + std::to_string(probe.col));
    const size_t at = 3 * (static_cast<size_t>(probe.row) * 800 + static_cast<size_t>(probe.col));
    EXPECT_EQ(std::vector<uint8_t>(p.pixels.begin() + static_cast<long>(at),
                                   p.pixels.begin() + static_cast<long>(at + 3)),
              probe.bgr);
  }
}

// A small firmware file: a 5 x 3 image in three records, lines 3 to 5; the
// image ends on line 6.
constexpr uint16_t A = 0xF800, B = 0x001F, C = 0x12ED;
const std::vector<uint16_t> SMALL = {5, 3, 0x0110, 0, 0, 0x1A00, 0, 0x00E0, 0, 0, 0, 0, 0x0100,
                                     0x03CD, A, B, C,      // row 0, words 13-16
                                     0x05CD, B,            // row 1, words 17-18
                                     A, B, A, B, A};       // row 2, words 19-23

// Builds a complete firmware file around the words, with valid checksums. A fault put into the
// words therefore reaches the image checks instead of being stopped by the record checks.
std::string small_text(std::vector<uint16_t> words = SMALL) {
  return hex_builder::join(hex_builder::firmware_lines(words));
}

// Changes one word in a copy, leaving SMALL as it is for the other cases. The index must lie
// within SMALL's 24 words.
std::vector<uint16_t> small_with(size_t index, uint16_t word) {
  std::vector<uint16_t> w = SMALL;
  w[index] = word;
  return w;
}

// The width of 5 is what forces a padding byte, which the 800-pixel pictures do not have. The 7
// literals are B and C in row 0 and the five pixels of row 2; the 2 runs are the other three
// pixels of row 0 and all of row 1.
TEST(PreviewTool, SmallImageRowsBottomUpAndPadded) {
  TempDir dir;
  write_file(dir.file("x.he_"), small_text());
  ProcessResult r = preview({dir.file("x.he_"), dir.file("x.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, dir.file("x.he_") + ": startup image 5 x 3\n"
                   "  encoded size  48 of 65536 bytes (0.1%)\n"
                   "  runs          2\n"
                   "  literals      7\n"
                   "  records       3\n"
                   "Wrote " + dir.file("x.bmp") + "\n");
  const Picture p = read_bmp24(dir.file("x.bmp"));  // 15 bytes a row, 1 pad byte
  ASSERT_EQ(p.width, 5);
  ASSERT_EQ(p.height, 3);
  std::vector<uint8_t> want;
  // The image written out pixel by pixel: three A from the run, then B and C; five B; then the
  // alternating row.
  for (uint16_t w : {A, A, A, B, C, B, B, B, B, B, A, B, A, B, A}) {
    const std::vector<uint8_t> bgr = shown(w);
    want.insert(want.end(), bgr.begin(), bgr.end());
  }
  EXPECT_EQ(p.pixels, want);
}

TEST(PreviewTool, OddHeaderWordIsAWarning) {
  TempDir dir;
  write_file(dir.file("x.he_"), small_text(small_with(5, 0x1B00)));
  ProcessResult r = preview({dir.file("x.he_"), dir.file("x.bmp")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "corvane-preview: " + dir.file("x.he_") +
                       ":3: warning: header word 5 is 1B00 (expected 1A00)\n");
  EXPECT_TRUE(file_exists(dir.file("x.bmp")));
}

// Returns the seven lines without line breaks: two head lines at index 0 and 1, the three records
// at 2 to 4, the image's end line at 5 and the end-of-file record at 6. A message's line number is
// the index plus one.
std::vector<std::string> small_lines() { return hex_builder::firmware_lines(SMALL); }

// Reads the last two characters, so the line must not yet carry its line break.
std::string checksum_of(const std::string& line) { return line.substr(line.size() - 2); }

// Each case spoils one thing in a copy of the small file and expects the exact message, status 1
// and no report. To add a case, keep the rest of the file valid, or an earlier check may answer
// first.
TEST(PreviewTool, BrokenFilesWriteNothing) {
  const std::vector<std::string> lines = small_lines();
  // The correct checksum of the second record, from which the wrong one is made by adding 1. It is
  // F8 here, so the altered line ends in F9 and still has two digits; a SMALL that made it FF
  // would break that.
  const uint8_t right = static_cast<uint8_t>(std::stoi(checksum_of(lines[3]), nullptr, 16));
  struct Case {
    const char* name;
    // A function rather than a finished string, so each text is built when its case runs. The
    // lambdas capture by reference, which holds because `lines` and `right` outlive the loop.
    std::function<std::string()> text;
    std::string message;  // after "corvane-preview: <file>"
  } cases[] = {
      {"wrong checksum",
       [&] {
         auto l = lines;
         l[3].replace(l[3].size() - 2, 2, hex_builder::hex2(right + 1u));
         return hex_builder::join(l);
       },
       ":4: bad checksum " + hex_builder::hex2(right + 1u) + " (expected " + hex_builder::hex2(right) + ")"},
      {"non-hex digit",
       [&] {
         auto l = lines;
         // Index 9 is the first data digit, after the colon and eight digits of count, address and
         // type; the message counts columns from 1 and so says 10.
         l[4][9] = 'G';
         return hex_builder::join(l);
       },
       ":5: column 10: 'G' is not a hexadecimal digit"},
      {"byte count that does not match",
       [&] {
         auto l = lines;
         l[2].replace(1, 2, "0E");
         return hex_builder::join(l);
       },
       ":3: byte count 0E (14) does not match the 16 data bytes on the line"},
      {"gap in the addresses",
       [&] {
         auto l = lines;
         const auto bytes = hex_builder::bytes_of(SMALL);
         // The data and checksum are right and only the address is wrong: 0020 where the 16 bytes
         // of the first record call for 0010.
         l[3] = hex_builder::record(0x20, 0, std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 32));
         return hex_builder::join(l);
       },
       ":4: address 0020 does not follow on from the record before (expected 0010)"},
      {"record of another type among the image's",
       [&] {
         auto l = lines;
         l.insert(l.begin() + 3, hex_builder::HEAD_1);
         return hex_builder::join(l);
       },
       ":4: record type 04 among the image's records (only 00 belongs there)"},
      {"no IMAGE_END_RECORD",
       [&] { return hex_builder::join(std::vector<std::string>(lines.begin(), lines.begin() + 5)); },
       ":5: the file ends with no line starting with :02000002F60006 from line 3 on"},
      {"IMAGE_END_RECORD last, without a line break",
       [&] {
         return hex_builder::join(std::vector<std::string>(lines.begin(), lines.begin() + 5)) +
                hex_builder::END;
       },
       ":6: the line :02000002F60006 that ends the image is the file's last and has no line break"},
      {"data ending inside a word",
       [&] {
         auto bytes = hex_builder::bytes_of(SMALL);
         // Dropping one byte leaves 47, an odd number. The records are rebuilt from the bytes so
         // that counts and checksums match, and the head and end lines have to be added by hand.
         bytes.pop_back();
         auto l = hex_builder::data_records(bytes);
         l.insert(l.begin(), {hex_builder::HEAD_1, hex_builder::HEAD_2});
         l.push_back(hex_builder::END);
         return hex_builder::join(l);
       },
       ":5: the image data ends inside a word (47 bytes)"},
      {"stream ending early",
       [&] { return small_text(std::vector<uint16_t>(SMALL.begin(), SMALL.end() - 1)); },
       ":6: word 23: the image data ends early, at row 2 column 4 of 5 x 3"},
      {"stream running long",
       [&] {
         auto w = SMALL;
         w.push_back(A);
         return small_text(w);
       },
       ":6: word 24: the image data runs long: 1 word after the last pixel"},
      {"run count 0", [&] { return small_text(small_with(17, 0x00CD)); },
       ":5: word 17: run marker 00CD has count 0 (a run takes 2 to 204 pixels)"},
      {"run count 1", [&] { return small_text(small_with(17, 0x01CD)); },
       ":5: word 17: run marker 01CD has count 1 (a run takes 2 to 204 pixels)"},
      {"run past its row's end", [&] { return small_text(small_with(17, 0x06CD)); },
       ":5: word 17: run of 6 pixels from column 0 crosses the end of row 1 (5 wide)"},
      {"empty image", [&] { return small_text(small_with(0, 0)); },
       ":3: word 0: the image's width is 0"},
      // After the image's end line (line 6), the rest must be whole Intel
      // HEX that ends with the end-of-file record: a file cut short is not
      // one to flash.
      {"cut inside a record after the image",
       [&] {
         auto l = lines;
         // The 21 characters are a colon and 20 digits, or 10 bytes. Four are count, address and
         // type, and the last is taken as the checksum, which leaves 5 data bytes against a count
         // of 16.
         l.back() = lines[3].substr(0, 21);
         return hex_builder::join(l);
       },
       ":7: byte count 10 (16) does not match the 5 data bytes on the line"},
      {"bad checksum after the image",
       [&] {
         auto l = lines;
         l.insert(l.end() - 1, lines[3]);
         l[6].replace(l[6].size() - 2, 2, hex_builder::hex2(right + 1u));
         return hex_builder::join(l);
       },
       ":7: bad checksum " + hex_builder::hex2(right + 1u) + " (expected " + hex_builder::hex2(right) + ")"},
      {"cut inside the end-of-file record",
       [&] { return hex_builder::join(std::vector<std::string>(lines.begin(), lines.end() - 1)) + ":0000000"; },
       ":7: odd number of hex digits (7)"},
      {"no end-of-file record",
       [&] { return hex_builder::join(std::vector<std::string>(lines.begin(), lines.end() - 1)); },
       ": ends without the end-of-file record :00000001FF; it may be cut short"},
      {"a record after the end-of-file record",
       [&] { return small_text() + lines[3] + "\r\n"; },
       ": ends without the end-of-file record :00000001FF; it may be cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string firmware = dir.file("x.he_");
    write_file(firmware, c.text());
    ProcessResult r = preview({firmware, dir.file("out.bmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "corvane-preview: " + firmware + c.message + "\n");
    // The folder may hold nothing but the firmware file, which also rules out a temporary file
    // under any name.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.he_"}) << "output or temporary left";
  }
}

// Exit status 2 with the usage on standard error marks a wrong call; asking for help gives status
// 0 and uses standard output. Help works even among file names, and x.he_ does not exist, so it
// must be answered before any file is opened.
TEST(PreviewTool, Usage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool usage_on_out;
  } cases[] = {
      {"no arguments", {}, 2, false},
      {"one argument", {"x.he_"}, 2, false},
      {"three arguments", {"x.he_", "x.bmp", "y"}, 2, false},
      {"-h", {"-h"}, 0, true},
      {"--help", {"--help"}, 0, true},
      {"--help among names", {"x.he_", "--help"}, 0, true},
  };
  const std::string usage = "Usage: corvane-preview <firmware.he_> <out.bmp>\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ProcessOptions options;
    // The arguments are relative names, so a file written by mistake would land in this empty
    // folder and be seen by the last check.
    options.cwd = dir.path();
    ProcessResult r = preview(c.args, options);
    EXPECT_EQ(r.status, c.status);
    const std::string& shown_on = c.usage_on_out ? r.out : r.err;
    // rfind with position 0 matches only at the start, so the usage line must come first while
    // more text may follow it.
    EXPECT_EQ(shown_on.rfind(usage, 0), 0u) << shown_on;
    EXPECT_EQ(c.usage_on_out ? r.err : r.out, "");
    EXPECT_TRUE(dir.entries().empty());
  }
}

// All cases share one folder, so anything a failed run leaves behind is seen at once. The firmware
// is read again each time because one case names it as the output.
TEST(PreviewTool, OutputFailuresLeaveNothing) {
  TempDir dir;
  const std::string firmware = dir.file("x.he_");
  const std::string text = small_text();
  write_file(firmware, text);
  struct Case {
    const char* name;
    std::string output;
    // A value of -1 sets no limit. The 60 bytes of the disk-full case admit the 54-byte header but
    // not the whole 102-byte picture, so the failure comes part-way through writing.
    long file_size_limit;
    std::string message;
  } cases[] = {
      {"missing folder", dir.file("none/out.bmp"), -1, ": cannot create the file"},
      {"the firmware file itself", firmware, -1,
       ": is the firmware file itself; not overwriting it"},
      {"disk full", dir.file("out.bmp"), 60, ": error writing the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.file_size_limit = c.file_size_limit;
    ProcessResult r = preview({firmware, c.output}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "corvane-preview: " + c.output + c.message + "\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.he_"});
    EXPECT_TRUE(read_file(firmware) == text);
  }
}

// The run fails on the image data (run count 1) while a file of the output's name already exists;
// that file must keep its content, with no temporary beside it.
TEST(PreviewTool, FailedRunKeepsTheOldOutput) {
  TempDir dir;
  write_file(dir.file("x.he_"), small_text(small_with(17, 0x01CD)));
  write_file(dir.file("out.bmp"), std::string("old picture"));
  EXPECT_EQ(preview({dir.file("x.he_"), dir.file("out.bmp")}).status, 1);
  EXPECT_EQ(read_file(dir.file("out.bmp")), "old picture");
  std::vector<std::string> names = dir.entries();
  // Sorted so that the comparison does not depend on the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.bmp", "x.he_"}));
}

// The output's name chooses its form: a PNG for .png, a BMP for .bmp (any
// case), for a device and for "-" (standard output, the report then on
// standard error); any other name is refused with exit 2, after the check
// that it is not the firmware itself.
TEST(PreviewTool, TheOutputNameChoosesItsForm) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_of(shapes));
  const std::string firmware = dir.file("a.he_");
  ASSERT_EQ(corvane(dir.file("in.bmp"), EXAMPLE_TEMPLATE, firmware).status, 0);
  ProcessResult reference = preview({firmware, dir.file("a.bmp")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string bmp = read_file(dir.file("a.bmp"));
  // Keeps the report up to its last line, the one that names the output. That part should be the
  // same for every destination, so it can be compared with what the run to standard output prints.
  const std::string report_head = reference.out.substr(0, reference.out.find("Wrote "));

  ProcessResult upper = preview({firmware, dir.file("b.BMP")});
  EXPECT_EQ(upper.status, 0) << upper.err;
  EXPECT_TRUE(read_file(dir.file("b.BMP")) == bmp);

  ProcessResult png = preview({firmware, dir.file("c.Png")});
  ASSERT_EQ(png.status, 0) << png.err;
  const std::string file = read_file(dir.file("c.Png"));
  // The checks below read 26 bytes: the 8-byte signature, 4 of chunk length, 4 of chunk type, 4
  // each for width and height, then bit depth and colour type.
  ASSERT_GE(file.size(), 26u);
  EXPECT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(file.substr(12, 4), "IHDR");
  EXPECT_EQ(file.substr(16, 8), std::string("\0\0\x03\x20\0\0\x02\x58", 8));  // 800 x 600
  EXPECT_EQ(file.substr(24, 2), std::string("\x08\x02", 2));  // 8-bit RGB

  ProcessResult piped = preview({firmware, "-"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  // Comparing the whole output with the BMP also shows that no report line got mixed into the
  // picture.
  EXPECT_TRUE(piped.out == bmp) << "standard output holds " << piped.out.size() << " bytes";
  EXPECT_EQ(piped.err, report_head + "Wrote the picture to standard output\n");

  const char* device = windows_programs() ? "NUL" : "/dev/null";
  ProcessResult null = preview({firmware, device});
  EXPECT_EQ(null.status, 0) << null.err;

  // Covers no extension, a name that is just "bmp" without a dot, and .bmp in the middle, where
  // only the last extension counts.
  for (const char* name : {"c.txt", "c", "bmp", "c.bmp.txt", "c.he_"}) {
    SCOPED_TRACE(name);
    ProcessResult r = preview({firmware, dir.file(name)});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "corvane-preview: " + dir.file(name) +
                         ": the output must end in .bmp or .png, or be - or a device\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(dir.file(name)));
  }
  // The firmware's own name ends in .he_ too, yet it gets status 1 and a message of its own,
  // unlike c.he_ above, which gets status 2.
  ProcessResult itself = preview({firmware, firmware});
  EXPECT_EQ(itself.status, 1);
  EXPECT_EQ(itself.err,
            "corvane-preview: " + firmware + ": is the firmware file itself; not overwriting it\n");
}

}  // namespace
