// Bitmaps with a colour table, written by an image tool no one here wrote,
// convert exactly like the same picture saved in 24 bits.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_fixtures.h"

namespace {

// Takes the absolute path when that file is executable, and otherwise leaves the bare name for
// run_process to resolve.
std::string convert_tool() {
  return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// An 800 x 600 picture of flat blocks in `colours` colours, as a binary PPM.
std::string ppm_blocks(int colours) {
  std::string ppm = "P6 800 600 255\n";
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      // Blocks are 40 x 30 pixels. With 200 colours the sum peaks at 19 * 7 + 19 * 3 = 190, so the
      // modulo changes nothing there; more than 16 indices still occur, too many for 4 bits.
      int i = ((x / 40) * 7 + (y / 30) * 3) % colours;
      // The cast keeps the low byte: i = 7 gives 264, stored as 8. As 37 is odd, no two indices
      // below 256 share a red value, so each index is a colour of its own.
      ppm.push_back(static_cast<char>(i * 37 + 5));
      ppm.push_back(static_cast<char>(i * 91 + 60));
      ppm.push_back(static_cast<char>(255 - i * 13));
    }
  }
  return ppm;
}

uint32_t le32(const std::string& s, size_t at) {
  // Going through uint8_t stops a negative char from spreading its sign bits; the top byte is
  // widened first so that its shift stays unsigned.
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// What the file really is: header length and bits per pixel.
std::pair<uint32_t, unsigned> form_of(const std::string& bmp) {
  uint32_t header = le32(bmp, 14);
  // The header starts at 14. The 12-byte one has 16-bit sides, putting the bit count at 14 + 4 + 2
  // + 2 + 2 = 24; 32-bit sides move it to 28.
  unsigned bits = header <= 12 ? static_cast<uint8_t>(bmp[24]) : static_cast<uint8_t>(bmp[28]);
  return {header, bits};
}

struct Saved {
  const char* name;
  int colours;
  std::vector<std::string> options;  // before the output name
  const char* format;                // BMP3: 40-byte header, BMP2: 12-byte core header
  // The form the indexed file must turn out to have, checked before it is converted.
  uint32_t header;
  unsigned bits;
};

TEST(IndexedInput, ConvertsLikeTheSamePictureIn24Bits) {
  const std::vector<Saved> cases = {
      {"2 colours, Windows", 2, {"-type", "Palette", "-compress", "None"}, "BMP3", 40, 1},
      {"16 colours, Windows", 16, {"-type", "Palette", "-compress", "None"}, "BMP3", 40, 4},
      {"200 colours, Windows", 200, {"-type", "Palette", "-compress", "None"}, "BMP3", 40, 8},
      {"16 colours, OS/2", 16, {"-type", "Palette", "-compress", "None"}, "BMP2", 12, 4},
      {"200 colours, OS/2", 200, {"-type", "Palette", "-compress", "None"}, "BMP2", 12, 8},
  };
  TempDir dir;
  write_file(dir.file("t.he_"), join_lines(TEMPLATE_LINES, "\r\n"));
  for (const Saved& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("in.ppm"), ppm_blocks(c.colours));
    ProcessResult truecolour = run_process({convert_tool(), dir.file("in.ppm"), "-type",
                                            "TrueColor", "BMP3:" + dir.file("rgb.bmp")});
    std::vector<std::string> args = {convert_tool(), dir.file("in.ppm")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(std::string(c.format) + ":" + dir.file("indexed.bmp"));
    ProcessResult indexed = run_process(args);
    ASSERT_EQ(truecolour.status, 0) << truecolour.err;
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    // Without these two checks, a tool that saved both files in 24 bits would let the comparison
    // pass with no colour table read.
    ASSERT_EQ(form_of(read_file(dir.file("rgb.bmp"))), (std::pair<uint32_t, unsigned>{40, 24}));
    ASSERT_EQ(form_of(read_file(dir.file("indexed.bmp"))),
              (std::pair<uint32_t, unsigned>{c.header, c.bits}));

    ProcessResult a =
        run_process({CORVANE_BIN, dir.file("rgb.bmp"), dir.file("t.he_"), dir.file("rgb.he_")});
    ProcessResult b = run_process(
        {CORVANE_BIN, dir.file("indexed.bmp"), dir.file("t.he_"), dir.file("indexed.he_")});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string expected = read_file(dir.file("rgb.he_"));
    // Two empty or cut-off outputs would also be equal, so the size is checked first.
    EXPECT_GT(expected.size(), 10000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both whole files.
    EXPECT_TRUE(read_file(dir.file("indexed.he_")) == expected);
  }
}

}  // namespace
