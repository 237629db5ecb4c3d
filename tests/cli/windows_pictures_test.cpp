// SPDX-License-Identifier: MIT
// corvane-fit.exe reads pictures through the decoders of Windows, under wine
// (support/windows_programs.h): what it makes of each is held against what
// the Linux build (libvips) makes of the same file, run beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/files.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/rendering.h"
#include "support/test_pictures.h"

namespace {

const char* const WINDOWS_ONLY = "runs against the Windows programs (CORVANE_WINDOWS_PROGRAMS)";

constexpr size_t BMP_HEADER = 54;  // what corvane-fit writes before the pixels

bool under_wine() {
  const char* runner = std::getenv("CORVANE_RUNNER");
  return runner != nullptr && std::string(runner).find("wine") != std::string::npos;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The report's lines that tell what was read.
std::string input_lines(const std::string& out) {
  const size_t from = out.find("Input: "), to = out.find("Fit: ");
  return from < to && to != std::string::npos ? out.substr(from, to - from) : "<no input lines>";
}

std::vector<uint8_t> pixels_of(const std::string& bmp) {
  return bmp.size() > BMP_HEADER ? std::vector<uint8_t>(bmp.begin() + BMP_HEADER, bmp.end())
                                 : std::vector<uint8_t>();
}

// A fixture's copy under `name` in dir: the Windows program reads it by that name.
std::string copy_of(const std::string& picture, const TempDir& dir, const std::string& name) {
  write_file(dir.file(name), test_pictures::file(picture));
  return dir.file(name);
}

// Lossless formats give the Linux build's BMP byte for byte; a JPEG comes
// close (the decoders differ: where chroma is kept at full resolution they
// agree, so a turned JPEG must come out turned alike), also when it is large
// and shrunk as it is decoded. The report's lines on the input are the same.
TEST(WindowsPictures, FittedAsTheLinuxBuildFitsThem) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  ASSERT_FALSE(test_pictures::folder().empty()) << "the test pictures could not be made";
  struct Case {
    const char* picture;
    const char* name;   // the copy that both programs read
    double least_psnr;  // 0: byte-identical
  } cases[] = {
      {"pattern.png", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x85.png", 0},  // Łódź ą.png
      {"pattern.gif", "pattern.gif", 0},
      {"pattern.tif", "pattern.tif", 0},
      {"transparent.png", "transparent.png", 0},
      {"pattern-v5.bmp", "pattern-v5.bmp", 0},  // 24 bits
      {"pattern-o6-444.jpg", "pattern-o6-444.jpg", 35},
      {"pattern-large.jpg", "pattern-large.jpg", 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    TempDir dir;
    const std::string in = copy_of(c.picture, dir, c.name);
    ProcessResult windows = run_process({CORVANE_FIT_BIN, in, dir.file("windows.bmp")});
    ASSERT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.err, "");
    ProcessOptions linux_build;
    linux_build.as_built = true;
    ProcessResult reference =
        run_process({CORVANE_FIT_BIN, in, dir.file("linux.bmp")}, linux_build);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(input_lines(windows.out), input_lines(reference.out));
    const std::string made = read_file(dir.file("windows.bmp"));
    const std::string expected = read_file(dir.file("linux.bmp"));
    ASSERT_EQ(made.size(), expected.size());
    if (c.least_psnr == 0) {
      EXPECT_TRUE(made == expected) << "the fitted BMPs differ";
    } else {
      EXPECT_GE(rendering::psnr(pixels_of(made), pixels_of(expected)), c.least_psnr);
    }
  }
}

// The help says what corvane-fit.exe reads.
TEST(WindowsPictures, TheHelpNamesTheFormatsOfWindows) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  ProcessResult help = run_process({CORVANE_FIT_BIN, "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* words : {"(JPEG, PNG, GIF, TIFF or BMP, and WebP, HEIF or\nAVIF where Windows",
                            "not SVG", "NAME-fitted.bmp"}) {
    EXPECT_NE(help.out.find(words), std::string::npos) << words << "\n" << help.out;
  }
}

// A GIF's frame that covers a part of its screen lies where the file puts
// it, transparent around it: the background shows there. The same on Linux,
// whose decoder reads the GIF itself.
TEST(WindowsPictures, AGifFrameLiesOnItsScreen) {
  if (!windows_programs() && !picture_formats_available()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  const std::string in = copy_of("part.gif", dir, "part.gif");
  ProcessResult fit = run_process(
      {CORVANE_FIT_BIN, "--fit", "none", "--background", "white", in, dir.file("out.bmp")});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("Input: 40 x 30 GIF\n"), std::string::npos) << fit.out;
  // 40 x 30 at the screen's centre: from (380, 285); the frame at (10, 5).
  const std::vector<uint8_t> pixels = pixels_of(read_file(dir.file("out.bmp")));
  ASSERT_EQ(pixels.size(), 800u * 600u * 3u);
  auto at = [&](int x, int y) {  // red, green, blue; the file's rows go upwards
    const uint8_t* p = pixels.data() + 3 * (static_cast<size_t>(599 - y) * 800 + x);
    return std::vector<int>{p[2], p[1], p[0]};
  };
  const std::vector<int> red = {255, 0, 0}, white = {255, 255, 255};
  EXPECT_EQ(at(380 + 10, 285 + 5), red);
  EXPECT_EQ(at(380 + 29, 285 + 14), red);
  EXPECT_EQ(at(380 + 9, 285 + 5), white);
  EXPECT_EQ(at(380 + 30, 285 + 14), white);
  EXPECT_EQ(at(380 + 10, 285 + 4), white);
  EXPECT_EQ(at(380 + 10, 285 + 15), white);
}

// Colours in Adobe RGB come out in sRGB where the system's colour transform
// works; wine's ignores colour contexts.
TEST(WindowsPictures, AnEmbeddedProfileIsConvertedToSrgb) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  const std::string in = copy_of("adobe-rgb.png", dir, "adobe-rgb.png");
  ProcessResult fit = run_process({CORVANE_FIT_BIN, "--fit", "none", in, dir.file("out.bmp")});
  ASSERT_EQ(fit.status, 0) << fit.err;
  if (under_wine()) GTEST_SKIP() << "wine's colour transform (IWICColorTransform) ignores colour contexts";
  int expected[3] = {-1, -1, -1};
  const std::string text = read_file(test_pictures::path("adobe-rgb.expected"));
  ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %d", &expected[0], &expected[1], &expected[2]), 3);
  const std::vector<uint8_t> pixels = pixels_of(read_file(dir.file("out.bmp")));
  ASSERT_EQ(pixels.size(), 800u * 600u * 3u);
  const uint8_t* centre = pixels.data() + 3 * (300u * 800u + 400u);
  for (int k = 0; k < 3; ++k) {
    // Within the device colour's step (RGB565) and a little more.
    EXPECT_NEAR(centre[2 - k], expected[k], 11) << "channel " << k;
  }
}

// What Windows cannot read, or must not: a flood declared by the header
// (refused before a decoder sees it: wine's JPEG decoder would overrun a
// buffer), files cut short or damaged, no picture at all, an SVG, a format
// without its codec. Exit 1, the output that was there kept, nothing left.
TEST(WindowsPictures, RefusesWhatItCannotReadAndWritesNothing) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  ASSERT_FALSE(test_pictures::folder().empty());
  // The example JPEG with the sides of its frame header changed.
  const auto jpeg_declaring = [](uint16_t width, uint16_t height) {
    std::vector<uint8_t> jpeg = test_pictures::file("pattern-o6.jpg");
    for (size_t i = 2; i + 9 < jpeg.size();) {
      const size_t length = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
      if (jpeg[i + 1] == 0xC0) {
        jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
        jpeg[i + 6] = static_cast<uint8_t>(height);
        jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
        jpeg[i + 8] = static_cast<uint8_t>(width);
        break;
      }
      i += 2 + length;
    }
    return jpeg;
  };
  const std::vector<uint8_t> jpeg_flood = jpeg_declaring(60000, 60000);
  // The same behind 128 KiB of comment segments: its frame header lies past
  // the first bytes that tell the format, so that only the Windows reader's
  // own reading of the header can bound it before a decoder is given it.
  std::vector<uint8_t> deep_flood(jpeg_flood.begin(), jpeg_flood.begin() + 2);
  for (int k = 0; k < 2; ++k) {
    deep_flood.insert(deep_flood.end(), {0xFF, 0xFE, 0xFF, 0xFF});  // COM, 65535 bytes
    deep_flood.insert(deep_flood.end(), 65533, 0);
  }
  deep_flood.insert(deep_flood.end(), jpeg_flood.begin() + 2, jpeg_flood.end());
  const std::string cannot_read = "cannot read the picture: ";
  struct Case {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    std::string message;  // after "corvane-fit: NAME: "; ending in ": ", a reason follows
  } cases[] = {
      {"a PNG flood", "flood.png", test_pictures::png_header(20000, 20000),
       "the picture is too large (20000 x 20000)\n"},
      {"a JPEG flood", "flood.jpg", jpeg_flood, "the picture is too large (60000 x 60000)\n"},
      {"a JPEG flood behind its metadata", "deep.jpg", deep_flood,
       "the picture is too large (60000 x 60000)\n"},
      {"a PNG cut short", "cut.png", test_pictures::cut(test_pictures::file("pattern.png"), 60),
       cannot_read},
      {"a JPEG cut short", "cut.jpg",
       test_pictures::cut(test_pictures::file("pattern-o6.jpg"),
                          test_pictures::file("pattern-o6.jpg").size() - 40),
       cannot_read + "the JPEG is cut short: its data ends before its end marker\n"},
      {"a TIFF cut short", "cut.tif", test_pictures::cut(test_pictures::file("pattern.tif"), 1000),
       cannot_read},
      {"text named .png", "notes.png", std::vector<uint8_t>(300, 'x'), cannot_read},
      {"an SVG", "pattern.svg", test_pictures::file("pattern.svg"),
       "this program reads no SVG files on Windows; open it in the Corvane page, or export it as "
       "PNG\n"},
  };
  std::vector<Case> all(std::make_move_iterator(std::begin(cases)),
                        std::make_move_iterator(std::end(cases)));
  if (under_wine()) {
    // wine has no WebP codec
    all.push_back({"a WebP without its codec", "pattern.webp", test_pictures::file("pattern.webp"),
                   "Windows has no decoder for WebP files installed\n"});
    // Over 100 megapixels, a JPEG is read only where the system's JPEG
    // decoder decodes scaled; wine's cannot, and would decode it whole as
    // soon as it were given the file.
    all.push_back({"a 108-megapixel JPEG its decoder cannot scale", "phone.jpg",
                   jpeg_declaring(12000, 9000), "the picture is too large (12000 x 9000)\n"});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file(c.file), c.bytes);
    write_file(dir.file("out.bmp"), "a file that was there before\n");
    ProcessResult fit = run_process({CORVANE_FIT_BIN, dir.file(c.file), dir.file("out.bmp")});
    EXPECT_EQ(fit.status, 1);
    const std::string expected = "corvane-fit: " + dir.file(c.file) + ": " + c.message;
    if (c.message.back() == ' ') {
      EXPECT_EQ(fit.err.rfind(expected, 0), 0u) << fit.err;
      EXPECT_GT(fit.err.size(), expected.size() + 1) << "no reason";
      EXPECT_EQ(fit.err.find('\n'), fit.err.size() - 1) << fit.err;
    } else {
      EXPECT_EQ(fit.err, expected);
    }
    EXPECT_EQ(read_file(dir.file("out.bmp")), "a file that was there before\n");
    EXPECT_EQ(sorted(dir.entries()), sorted({c.file, "out.bmp"}));
    // Refused before any decoder decoded much: the floods declare 3.6 G
    // pixels, the 108-MP JPEG would take 335 MB decoded.
    EXPECT_LT(fit.peak_kib, 200 << 10);
  }
}

// A file is read where it lies (mapped), not copied into memory first: a
// picture followed by 1.5 GB of nothing is fitted as the picture alone is,
// and a file past the 4 GiB that the decoders take is refused, each within
// a few times what the picture alone takes. Both tails are holes in the
// file, so they cost no disk; copied, they took 2.1 and 4.2 GB.
TEST(WindowsPictures, AFileIsReadWhereItLies) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  ASSERT_FALSE(test_pictures::folder().empty());
  TempDir dir;
  const std::string plain = copy_of("pattern.png", dir, "plain.png");
  const std::string tailed = copy_of("pattern.png", dir, "tailed.png");
  const std::string huge = copy_of("pattern.png", dir, "huge.png");
  std::filesystem::resize_file(tailed, uint64_t{1500} << 20);
  std::filesystem::resize_file(huge, uint64_t{5} << 30);
  ProcessResult alone = run_process({CORVANE_FIT_BIN, plain, dir.file("plain.bmp")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  ProcessResult fit = run_process({CORVANE_FIT_BIN, tailed, dir.file("tailed.bmp")});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_TRUE(read_file(dir.file("tailed.bmp")) == read_file(dir.file("plain.bmp")));
  const long bound_kib = 4 * alone.peak_kib;
  EXPECT_LT(fit.peak_kib, bound_kib);
  ProcessResult refused = run_process({CORVANE_FIT_BIN, huge, dir.file("huge.bmp")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "corvane-fit: " + huge +
                             ": cannot read the picture: the file is larger than the Windows "
                             "decoders take (4 GiB)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("huge.bmp")));
  EXPECT_LT(refused.peak_kib, bound_kib);
}

}  // namespace
