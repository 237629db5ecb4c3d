// SPDX-License-Identifier: MIT
// Bitmaps written by image tools no one here wrote. Those with a colour
// table convert exactly like the same picture saved in 24 bits; the default
// files of several writers (Windows v4/v5 headers, 16-bit X1R5G5B5 colour,
// 24/8/1-bit files) convert, and their preview shows the writer's pixels
// taken to RGB565.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "support/programs.h"
#include "support/startup_oracle.h"

namespace {

std::string convert_tool() {
  return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// An 800 x 600 picture of flat blocks in `colours` colours, as a binary PPM.
std::string ppm_blocks(int colours) {
  std::string ppm = "P6 800 600 255\n";
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      int i = ((x / 40) * 7 + (y / 30) * 3) % colours;
      ppm.push_back(static_cast<char>(i * 37 + 5));
      ppm.push_back(static_cast<char>(i * 91 + 60));
      ppm.push_back(static_cast<char>(255 - i * 13));
    }
  }
  return ppm;
}

uint32_t le32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// What the file really is: header length and bits per pixel.
std::pair<uint32_t, unsigned> form_of(const std::string& bmp) {
  uint32_t header = le32(bmp, 14);
  unsigned bits = header <= 12 ? static_cast<uint8_t>(bmp[24]) : static_cast<uint8_t>(bmp[28]);
  return {header, bits};
}

struct Saved {
  const char* name;
  int colours;
  std::vector<std::string> options;  // before the output name
  const char* format;                // BMP3: 40-byte header, BMP2: 12-byte core header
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
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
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
    EXPECT_GT(expected.size(), 10000u);
    EXPECT_TRUE(read_file(dir.file("indexed.he_")) == expected);
  }
}

// The source pictures, 800 x 600 in blocks of 40 x 30 (about 48 KB coded).
// The colours are 5-bit values widened ((v << 3) | (v >> 2)), so a 16-bit
// writer stores them without rounding and its pixels are the source's; one
// of them (0xFF396B) is RGB565 0xFFCD, which the 0xCD rule changes.
enum class Source { COLOUR, GREY, BLACK_WHITE };

uint8_t widen5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// Blue, green, red of the pixel at row r, column c.
std::vector<uint8_t> source_pixel(Source source, int r, int c) {
  const int block = (c / 40) * 7 + (r / 30) * 3;
  if (source == Source::COLOUR) {
    static const unsigned RGB5[][3] = {{31, 7, 13}, {0, 0, 0},   {31, 31, 31}, {31, 0, 0},
                                       {0, 31, 0},  {0, 0, 31},  {4, 18, 27},  {20, 9, 2},
                                       {12, 25, 16}, {7, 3, 29}, {29, 22, 1},  {16, 16, 16}};
    const unsigned* v = RGB5[block % 12];
    return {widen5(v[2]), widen5(v[1]), widen5(v[0])};
  }
  static const uint8_t GREYS[] = {0x00, 0xFF, 0x6B, 0x20, 0xC8};
  const uint8_t g = source == Source::GREY ? GREYS[block % 5] : ((c / 40 + r / 30) % 2 ? 0xFF : 0x00);
  return {g, g, g};
}

// The source as a binary PPM (colour) or PGM (grey).
std::string source_file(Source source) {
  const bool colour = source == Source::COLOUR;
  std::string out = colour ? "P6 800 600 255\n" : "P5 800 600 255\n";
  for (int r = 0; r < 600; ++r) {
    for (int c = 0; c < 800; ++c) {
      const std::vector<uint8_t> p = source_pixel(source, r, c);
      if (colour) {
        out.push_back(static_cast<char>(p[2]));
        out.push_back(static_cast<char>(p[1]));
        out.push_back(static_cast<char>(p[0]));
      } else {
        out.push_back(static_cast<char>(p[0]));
      }
    }
  }
  return out;
}

// What the preview must show: each source pixel taken to RGB565, the 0xCD
// rule applied, widened back.
std::vector<uint8_t> expected_preview(Source source) {
  std::vector<uint8_t> out;
  out.reserve(800 * 600 * 3);
  for (int r = 0; r < 600; ++r) {
    for (int c = 0; c < 800; ++c) {
      const std::vector<uint8_t> p = source_pixel(source, r, c);
      const std::vector<uint8_t> bgr =
          startup_oracle::shown(startup_oracle::stored_word(startup_oracle::rgb565(p[0], p[1], p[2])));
      out.insert(out.end(), bgr.begin(), bgr.end());
    }
  }
  return out;
}

// Saves the source in one of Pillow's modes, taking its pixels as they are:
// P gets a palette of exactly the picture's colours, 1 is thresholded
// without dithering (the source is black and white).
const char* PILLOW_SAVE = R"(
import sys
from PIL import Image
mode, src, dst = sys.argv[1:4]
im = Image.open(src)
if mode == "P":
    colours = {}
    index = bytes(colours.setdefault(p, len(colours)) for p in im.getdata())
    im = Image.frombytes("P", im.size, index)
    im.putpalette([v for c in colours for v in c])
elif mode == "1":
    im = im.convert("1", dither=Image.Dither.NONE)
im.save(dst, "BMP")
)";

struct Writer {
  const char* name;
  Source source;
  std::vector<std::string> command;  // "@in" and "@out" stand for the files
  uint32_t header;                   // the form the writer is expected to choose
  unsigned bits;
};

// Writes the source with one writer, converts the file, previews the result
// and compares it with the source taken to RGB565.
void convert_and_preview(const Writer& w, TempDir& dir) {
  for (const char* name : {"written.bmp", "out.he_", "preview.bmp"}) unlink(dir.file(name).c_str());
  const std::string in = dir.file(w.source == Source::COLOUR ? "colour.ppm"
                                  : w.source == Source::GREY ? "grey.pgm" : "bw.pgm");
  std::vector<std::string> args = w.command;
  for (std::string& a : args) {
    if (a == "@in") a = in;
    if (a == "@png") a = dir.file("colour.png");
    if (a == "@out") a = dir.file("written.bmp");
  }
  ProcessResult written = run_process(args);
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string bmp = read_file(dir.file("written.bmp"));
  ASSERT_EQ(form_of(bmp), (std::pair<uint32_t, unsigned>{w.header, w.bits}));
  EXPECT_EQ(le32(bmp, 30), 0u) << "compression";

  ProcessResult converted = run_process(
      {CORVANE_BIN, dir.file("written.bmp"), dir.file("t.he_"), dir.file("out.he_")});
  ASSERT_EQ(converted.status, 0) << converted.err;
  ProcessResult previewed =
      run_process({CORVANE_PREVIEW_BIN, dir.file("out.he_"), dir.file("preview.bmp")});
  ASSERT_EQ(previewed.status, 0) << previewed.err;

  const std::string shown = read_file(dir.file("preview.bmp"));
  ByteStream stream(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
  DecodedImage image;
  ASSERT_EQ(load_bitmap(stream, &image), 0);
  ASSERT_EQ(image.width, 800);
  ASSERT_EQ(image.height, 600);
  const std::vector<uint8_t> want = expected_preview(w.source);
  const std::vector<uint8_t> got(image.pixels.get(), image.pixels.get() + want.size());
  size_t first_difference = 0;
  while (first_difference < want.size() && got[first_difference] == want[first_difference])
    ++first_difference;
  EXPECT_EQ(first_difference, want.size())
      << "pixel " << first_difference / 3 % 800 << ", row " << first_difference / 3 / 800;
}

TEST(OutsideWriters, PreviewShowsTheWritersPixels) {
  const std::string gm = "/usr/bin/gm";
  const std::string ffmpeg = "/usr/bin/ffmpeg";
  const std::string python = "/usr/bin/python3";
  const std::vector<Writer> writers = {
      {"ImageMagick, default BMP", Source::COLOUR, {convert_tool(), "@in", "@out"}, 124, 24},
      // GraphicsMagick writes a Windows v5 header when the picture carries a
      // rendering intent and v4 when it carries chromaticities (as the PNG
      // made first here does); both fill in the colour masks.
      {"GraphicsMagick, default BMP with a rendering intent", Source::COLOUR,
       {gm, "convert", "@in", "-intent", "Perceptual", "@out"}, 124, 24},
      {"GraphicsMagick, default BMP of a PNG", Source::COLOUR,
       {gm, "convert", "@png", "@out"}, 108, 4},
      {"ffmpeg, rgb555le", Source::COLOUR,
       {ffmpeg, "-loglevel", "error", "-y", "-i", "@in", "-vf", "scale=flags=neighbor+full_chroma_int",
        "-sws_dither", "none", "-pix_fmt", "rgb555le", "@out"}, 40, 16},
      {"Pillow, RGB", Source::COLOUR, {python, "-c", PILLOW_SAVE, "RGB", "@in", "@out"}, 40, 24},
      {"Pillow, P", Source::COLOUR, {python, "-c", PILLOW_SAVE, "P", "@in", "@out"}, 40, 8},
      {"Pillow, L", Source::GREY, {python, "-c", PILLOW_SAVE, "L", "@in", "@out"}, 40, 8},
      {"Pillow, 1", Source::BLACK_WHITE, {python, "-c", PILLOW_SAVE, "1", "@in", "@out"}, 40, 1},
  };
  TempDir dir;
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  for (Source source : {Source::COLOUR, Source::GREY, Source::BLACK_WHITE}) {
    const std::string name = source == Source::COLOUR ? "colour.ppm"
                             : source == Source::GREY ? "grey.pgm" : "bw.pgm";
    write_file(dir.file(name), source_file(source));
  }
  ProcessResult png =
      run_process({convert_tool(), dir.file("colour.ppm"), dir.file("colour.png")});
  ASSERT_EQ(png.status, 0) << png.err;

  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    convert_and_preview(w, dir);
  }
}

}  // namespace
