// SPDX-License-Identifier: MIT
// The corvane-fit binary: its output converts with corvane, its report, its
// command line, and the inputs it refuses without writing anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bmp_writer.h"
#include "fit/fit.h"
#include "fit/place.h"
#include "picture/picture.h"
#include "screen/startup_image.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/rendering.h"
#include "support/startup_oracle.h"
#include "support/test_pictures.h"

namespace {

const std::string FIT = CORVANE_FIT_BIN;
const std::string CORVANE = CORVANE_BIN;
const std::string TEMPLATE = std::string(CORVANE_EXAMPLES) + "/x1oemconfig.he_";
const std::string PRESENT = "a file that was there before\n";

std::vector<uint8_t> bmp_file(const DecodedImage& image) {
  std::vector<uint8_t> file(bmp24_file_bytes(image.width, image.height));
  write_bmp24(image, file.data());
  return file;
}

// Loads a BMP file with the project's loader; width 0 when it fails.
DecodedImage load(const std::string& path) {
  const std::string bytes = read_file(path);
  ByteStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  DecodedImage image;
  if (load_bitmap(stream, &image) != 0) image.width = 0;
  return image;
}

using pictures::bytes_of;
using rendering::device_rendering;
using rendering::psnr;

// The figures of the report; -1 where a line is missing or malformed.
struct Report {
  int kept = -1, of = -1, merged = -1;  // merged: 0 for "none" (the palette way)
  int colours = -1;                     // the optimal coder's
  long bytes = -1, limit = -1;
  double percent = -1, psnr = -1;       // psnr: +inf for "infinite"
  double ssim = -1;
};

Report parse_report(const std::string& out) {
  Report r;
  size_t at;
  if ((at = out.find("Colours kept: ")) != std::string::npos)
    std::sscanf(out.c_str() + at, "Colours kept: %d of %d", &r.kept, &r.of);
  if ((at = out.find("Colours: ")) != std::string::npos)
    std::sscanf(out.c_str() + at, "Colours: %d", &r.colours);
  if ((at = out.find("SSIM: ")) != std::string::npos)
    std::sscanf(out.c_str() + at, "SSIM: %lf", &r.ssim);
  if (out.find("Runs merged: none\n") != std::string::npos) r.merged = 0;
  if ((at = out.find("Runs merged: shorter than ")) != std::string::npos)
    std::sscanf(out.c_str() + at, "Runs merged: shorter than %d pixels", &r.merged);
  if ((at = out.find("Encoded size: ")) != std::string::npos)
    std::sscanf(out.c_str() + at, "Encoded size: %ld of %ld bytes (%lf%%)", &r.bytes, &r.limit,
                &r.percent);
  if (out.find("PSNR: infinite") != std::string::npos) r.psnr = INFINITY;
  if ((at = out.find("PSNR: ")) != std::string::npos && std::isinf(r.psnr) == false)
    std::sscanf(out.c_str() + at, "PSNR: %lf dB", &r.psnr);
  return r;
}

ProcessResult run_fit(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {FIT};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv);
}

// An 8-bit indexed picture of three table colours, none exact in RGB565.
std::vector<uint8_t> indexed_bmp() {
  bmp_builder::Bmp b;
  b.width = 800;
  b.height = 600;
  b.bit_count = 8;
  b.table = {{0x13, 0x57, 0x9B}, {0xF1, 0x0E, 0x22}, {0x6F, 0xFB, 0xFF}};  // the last is 0xFFCD
  b.pixel = [](int r, int c) { return static_cast<uint32_t>(c < 300 ? 0 : r < 250 ? 1 : 2); };
  return bmp_builder::build(b);
}

// A 16-bit picture (X1R5G5B5, bit 15 set in odd columns) with a Windows v5
// header whose colour masks are filled in: gradients in every channel, too
// large as it is.
std::vector<uint8_t> rgb555_v5_bmp() {
  bmp_builder::Bmp b;
  b.width = 800;
  b.height = 600;
  b.bit_count = 16;
  b.header_size = 124;
  b.units = 0x7C00;               // bytes 40-43: the red mask
  b.recording = 0x03E0;           // bytes 44-47: the green mask
  b.size1 = 0x001F;               // bytes 48-51: the blue mask
  b.color_encoding = 0x73524742;  // bytes 56-59: the colour space, "sRGB"
  b.pixel = [](int r, int c) {
    return static_cast<uint32_t>((c & 1) << 15 | ((r / 4) & 31) << 10 | ((c / 5) & 31) << 5 |
                                 (((r + c) / 7) & 31));
  };
  return bmp_builder::build(b);
}

struct PictureCase {
  const char* name;
  std::vector<uint8_t> file;
  bool fits_as_it_is;
};

std::vector<PictureCase> picture_cases() {
  std::vector<PictureCase> cases;
  cases.push_back({"flat blocks", bmp_file(pictures::flat_blocks(61)), true});
  cases.push_back({"indexed, with a 0xCD colour", indexed_bmp(), true});
  cases.push_back({"photograph", bmp_file(pictures::photo(62, 6)), false});
  cases.push_back({"antialiased shapes", bmp_file(pictures::shapes(63)), false});
  cases.push_back({"pure noise", bmp_file(pictures::noise(64)), false});
  cases.push_back({"16 bits, v5 header", rgb555_v5_bmp(), false});
  return cases;
}

TEST(CorvaneFit, OutputConvertsWithinTheLimitAndTheReportTellsTheTruth) {
  for (const PictureCase& c : picture_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("in.bmp"), c.file);
    const DecodedImage input = load(dir.file("in.bmp"));
    ASSERT_EQ(input.width, 800);

    // As given, the converter refuses the pictures that do not fit.
    ProcessResult before = run_process({CORVANE, dir.file("in.bmp"), TEMPLATE, dir.file("a.he_")});
    EXPECT_EQ(before.err.find("too large") == std::string::npos, c.fits_as_it_is) << before.err;

    ProcessResult fit = run_fit({dir.file("in.bmp"), dir.file("out.bmp")});
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_EQ(fit.err, "");
    const std::string output = read_file(dir.file("out.bmp"));
    ASSERT_EQ(output.size(), 54u + 800u * 600u * 3u);  // 24 bits, rows of 2400 bytes, no pad
    EXPECT_EQ(output.compare(0, 2, "BM"), 0);
    EXPECT_EQ(static_cast<uint8_t>(output[14]), 40);  // info header length
    EXPECT_EQ(static_cast<uint8_t>(output[28]), 24);  // bits per pixel
    const DecodedImage result = load(dir.file("out.bmp"));
    ASSERT_EQ(result.width, 800);
    ASSERT_EQ(result.height, 600);
    const double expected_psnr = psnr(bytes_of(input), bytes_of(result));
    if (c.fits_as_it_is) {
      // At least as close as what the device would show for it.
      EXPECT_GE(expected_psnr, psnr(bytes_of(input), device_rendering(bytes_of(input))));
    }

    std::vector<uint16_t> words(800 * 600);
    const EncodeResult encoded = encode_startup_image(result, words.data());
    const Report report = parse_report(fit.out);
    EXPECT_EQ(report.bytes, STARTUP_HEADER_BYTES + 2L * encoded.count) << fit.out;
    EXPECT_LE(report.bytes, 65536);
    EXPECT_EQ(report.limit, 65536);
    EXPECT_NEAR(report.percent, 100.0 * report.bytes / 65536, 0.051);
    EXPECT_GE(report.colours, 1) << fit.out;
    EXPECT_EQ(report.kept, -1) << fit.out;  // no palette
    EXPECT_NEAR(report.psnr, expected_psnr, 0.005) << fit.out;
    EXPECT_GT(report.ssim, 0.0) << fit.out;
    EXPECT_LE(report.ssim, 1.0) << fit.out;

    ProcessResult after = run_process({CORVANE, dir.file("out.bmp"), TEMPLATE, dir.file("b.he_")});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.err, "");  // neither the size error nor the 0xCD warning
    EXPECT_TRUE(file_exists(dir.file("b.he_")));
  }
}

// Two colours in runs of 1 to 7 pixels, no two rows alike: too large even
// in two colours, so short runs must be merged. The report's "shorter than
// L" is the merge of the output: no run of it is shorter than L, merging
// the runs shorter than L - 1 would not fit, and merging those shorter than
// L gives the output.
TEST(CorvaneFit, RunsMergedLineNamesTheMergeOfTheOutput) {
  DecodedImage picture = pictures::blank();
  uint32_t state = 12345;
  for (int32_t r = 0; r < picture.height; ++r) {
    bool light = r % 2 == 0;
    for (int32_t c = 0; c < picture.width;) {
      state = state * 1103515245u + 12345u;
      const int32_t run = 1 + static_cast<int32_t>((state >> 16) % 7);
      for (int32_t k = 0; k < run && c < picture.width; ++k, ++c) {
        pictures::set(picture, r, c, light ? 240 : 20, light ? 230 : 40, light ? 200 : 90);
      }
      light = !light;
    }
  }
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(picture));
  // The palette way with no cap in effect: a cap of every word.
  ProcessResult r = run_fit({"--colors", "65536", dir.file("in.bmp"), dir.file("out.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Report report = parse_report(r.out);
  ASSERT_GT(report.merged, 2) << r.out;
  const DecodedImage input = load(dir.file("in.bmp"));
  const DecodedImage output = load(dir.file("out.bmp"));
  int32_t shortest = output.width;
  for (int32_t row = 0; row < output.height; ++row) {
    const uint8_t* p = output.pixels.get() + 3 * static_cast<size_t>(row) * output.width;
    int32_t run = 1;
    for (int32_t c = 1; c <= output.width; ++c) {
      if (c < output.width && std::equal(p + 3 * c, p + 3 * c + 3, p + 3 * (c - 1))) {
        ++run;
      } else {
        shortest = std::min(shortest, run);
        run = 1;
      }
    }
  }
  EXPECT_GE(shortest, report.merged);
  std::vector<uint16_t> words(800 * 600);
  DecodedImage less, same;
  ASSERT_EQ(reduce_picture(input, 2, report.merged - 1, &less), 0);
  EXPECT_FALSE(startup_image_fits(encode_startup_image(less, words.data()).count))
      << "a shorter merge would have fitted";
  ASSERT_EQ(reduce_picture(input, 2, report.merged, &same), 0);
  EXPECT_TRUE(bytes_of(same) == bytes_of(output));
}

TEST(CorvaneFit, ReportedPsnrFallsAsTheColourCapBites) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(pictures::shapes(31)));
  double last = INFINITY;
  for (const char* cap : {"", "24", "8", "3"}) {
    SCOPED_TRACE(cap);
    std::vector<std::string> args = {dir.file("in.bmp"), dir.file("out.bmp")};
    if (*cap != '\0') args.insert(args.begin(), {"--colors", cap});
    ProcessResult fit = run_fit(args);
    ASSERT_EQ(fit.status, 0) << fit.err;
    const Report report = parse_report(fit.out);
    if (*cap != '\0') {
      EXPECT_LE(report.kept, std::stoi(cap));
      EXPECT_LE(report.kept, report.of);
      EXPECT_GE(report.merged, 0) << fit.out;
    }
    EXPECT_GT(report.psnr, 0);
    EXPECT_LT(report.psnr, last) << fit.out;
    last = report.psnr;
  }
}

TEST(CorvaneFit, SameInputGivesByteIdenticalOutput) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(pictures::photo(81, 10)));
  ProcessResult first = run_fit({"--colors=40", dir.file("in.bmp"), dir.file("one.bmp")});
  ProcessResult second = run_fit({"--colors", "40", dir.file("in.bmp"), dir.file("two.bmp")});
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);
  const std::string one = read_file(dir.file("one.bmp"));
  EXPECT_FALSE(one.empty());
  EXPECT_TRUE(one == read_file(dir.file("two.bmp")));
  auto report = [](const std::string& out) {
    const size_t from = out.find("Colours kept"), to = out.find("Writing output");
    return from < to && to != std::string::npos ? out.substr(from, to - from) : "<no report>";
  };
  EXPECT_EQ(report(first.out), report(second.out));
}

// The optimal coder's result does not depend on its threads, whether given
// or taken from the cores the program may run on.
TEST(CorvaneFit, ThreadCountLeavesTheOutputAlone) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(pictures::photo(83, 12)));
  ProcessResult base = run_fit({dir.file("in.bmp"), dir.file("default.bmp")});
  ASSERT_EQ(base.status, 0) << base.err;
  ASSERT_NE(base.out.find("Coded: least error within the size"), std::string::npos) << base.out;
  const std::string expected = read_file(dir.file("default.bmp"));
  ASSERT_FALSE(expected.empty());
  auto report = [](const std::string& out) {
    const size_t from = out.find("Coded:"), to = out.find("Writing output");
    return from < to && to != std::string::npos ? out.substr(from, to - from) : "<no report>";
  };
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    ProcessResult fit = run_fit({"--threads", threads, dir.file("in.bmp"), dir.file("out.bmp")});
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_TRUE(read_file(dir.file("out.bmp")) == expected);
    EXPECT_EQ(report(fit.out), report(base.out));
  }
}

// Each picture of make_pictures.py (40 x 30 upright: the left half red with a
// green top third, the right half blue) reaches an 800 x 600 24-bit BMP
// that corvane converts as it is, upright, and the report says what was read.
// Whether the corvane-fit under test reads every format through libvips:
// the Windows programs read through the decoders of Windows, tested in
// windows_pictures_test.cpp.
bool reads_other_formats() { return picture_formats_available() && !windows_programs(); }

const char* const NOT_LIBVIPS =
    "built without libvips (the Windows programs: windows_pictures_test.cpp)";

TEST(CorvaneFit, EveryFormatReachesABmpThatCorvaneConverts) {
  if (!reads_other_formats()) GTEST_SKIP() << NOT_LIBVIPS;
  ASSERT_FALSE(test_pictures::folder().empty()) << "the test pictures could not be made";
  struct Case {
    const char* file;
    const char* input_line;
    const char* orientation_line;
    int tolerance;  // JPEG is lossy
  } cases[] = {
      {"pattern.png", "Input: 40 x 30 PNG\n", "Orientation: as stored\n", 0},
      {"pattern-o6.jpg", "Input: 30 x 40 JPEG\n", "Orientation: turned 90 degrees clockwise\n", 40},
      {"pattern.webp", "Input: 40 x 30 WebP\n", "Orientation: as stored\n", 0},
      {"pattern.gif", "Input: 40 x 30 GIF\n", "Orientation: as stored\n", 0},
      {"pattern.tif", "Input: 40 x 30 TIFF\n", "Orientation: as stored\n", 0},
      {"pattern.heic", "Input: 40 x 30 HEIF\n", "Orientation: as stored\n", 40},
      {"pattern.svg", "Input: 40 x 30 SVG\n", "Orientation: as stored\n", 0},
      {"pattern-v5.bmp", "Input: 40 x 30 BMP\n", "Orientation: as stored\n", 0},
      {"transparent-32.bmp", "Input: 40 x 30 BMP\n", "Orientation: as stored\n", 0},
      {"transparent.png", "Input: 40 x 30 PNG\n", "Orientation: as stored\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    ProcessResult fit = run_fit({"--background", "white", test_pictures::path(c.file), dir.file("out.bmp")});
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_EQ(fit.err, "");
    EXPECT_NE(fit.out.find(c.input_line), std::string::npos) << fit.out;
    EXPECT_NE(fit.out.find(c.orientation_line), std::string::npos) << fit.out;
    EXPECT_NE(fit.out.find("Fit: cover on #FFFFFF to 800 x 600\n"), std::string::npos) << fit.out;
    const std::string output = read_file(dir.file("out.bmp"));
    ASSERT_EQ(output.size(), 54u + 800u * 600u * 3u);
    EXPECT_EQ(static_cast<uint8_t>(output[14]), 40);  // info header length
    EXPECT_EQ(static_cast<uint8_t>(output[28]), 24);  // bits per pixel
    const DecodedImage result = load(dir.file("out.bmp"));
    ASSERT_EQ(result.width, 800);
    const bool transparent = std::string(c.file).find("transparent") == 0;
    struct Probe {
      int x, y;
      int rgb[3];
    } probes[] = {{200, 100, {0, 255, 0}}, {200, 450, {255, 0, 0}},
                  {600, 300, {transparent ? 255 : 0, transparent ? 255 : 0, 255}}};
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y);
      const uint8_t* px = result.pixels.get() + 3 * (static_cast<size_t>(p.y) * 800 + p.x);
      EXPECT_NEAR(px[2], p.rgb[0], c.tolerance);
      EXPECT_NEAR(px[1], p.rgb[1], c.tolerance);
      EXPECT_NEAR(px[0], p.rgb[2], c.tolerance);
    }
    ProcessResult convert = run_process({CORVANE, dir.file("out.bmp"), TEMPLATE, dir.file("new.he_")});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.err, "");  // no size error, no 0xCD warning
  }
}

// The output's name decides its form, whatever the case of its extension:
// a PNG holds the very pixels of the BMP. Any other name is refused before
// anything is read.
TEST(CorvaneFit, TheOutputNameChoosesBmpOrPng) {
  if (!reads_other_formats()) GTEST_SKIP() << NOT_LIBVIPS;
  TempDir dir;
  const std::string in = test_pictures::path("pattern-o6.jpg");
  ASSERT_EQ(run_fit({in, dir.file("a.BMP")}).status, 0);
  ASSERT_EQ(run_fit({in, dir.file("b.Png")}).status, 0);
  const DecodedImage bmp = load(dir.file("a.BMP"));
  ASSERT_EQ(bmp.width, 800);
  RgbaImage png;
  PictureInfo info;
  std::string reason;
  {
    const int fd = ::open(dir.file("b.Png").c_str(), O_RDONLY);
    Placement none;
    none.mode = FitMode::NONE;
    ASSERT_EQ(read_picture(fd, none, &png, &info, &reason), 0) << reason;
    ::close(fd);
  }
  EXPECT_STREQ(info.format, "PNG");
  ASSERT_EQ(png.width, 800);
  ASSERT_EQ(png.height, 600);
  int mismatches = 0;
  for (size_t i = 0; i < 800u * 600u; ++i) {
    const uint8_t* b = bmp.pixels.get() + 3 * i;
    const uint8_t* p = png.pixels.get() + 4 * i;
    mismatches += b[2] != p[0] || b[1] != p[1] || b[0] != p[2] || p[3] != 255;
  }
  EXPECT_EQ(mismatches, 0);

  for (const char* name : {"c.jpg", "d.bmp.txt", "bmp", "e."}) {
    SCOPED_TRACE(name);
    ProcessResult fit = run_fit({in, dir.file(name)});
    EXPECT_EQ(fit.status, 2);
    EXPECT_EQ(fit.err, "corvane-fit: " + dir.file(name) + ": the output must end in .bmp or .png\n");
    EXPECT_EQ(fit.out, "");
    EXPECT_FALSE(file_exists(dir.file(name)));
  }
}

// "-" as the picture is standard input, a pipe or a redirected file, read
// as the named file is (its format from its first bytes); "-" as the output
// is standard output, which then holds the BMP alone, the report going to
// standard error.
TEST(CorvaneFit, DashIsStandardInputAndStandardOutput) {
  TempDir dir;
  std::vector<std::string> inputs = {dir.file("in.bmp")};
  write_file(inputs[0], bmp_file(pictures::flat_blocks(97)));
  if (reads_other_formats()) inputs.push_back(test_pictures::path("pattern-o6.jpg"));
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    const ProcessResult named = run_fit({in, dir.file("named.bmp")});
    ASSERT_EQ(named.status, 0) << named.err;
    const std::string picture = read_file(dir.file("named.bmp"));
    const size_t first_line = named.out.find('\n') + 1;
    const std::string reading = named.out.substr(0, first_line);
    const std::string figures =
        named.out.substr(first_line, named.out.find("Writing output file") - first_line);
    ASSERT_NE(figures.find("SSIM: "), std::string::npos) << named.out;
    const std::string from_stdin = "Reading the picture from standard input\n";
    const std::string to_stdout = "Writing the picture to standard output\n";
    struct Case {
      const char* name;
      bool piped, redirected;  // standard input
      std::string input, output;
      std::string report;
    } cases[] = {
        {"a pipe to a file", true, false, "-", dir.file("o.bmp"),
         from_stdin + figures + "Writing output file \"" + dir.file("o.bmp") + "\"\n"},
        {"a redirected file to a file", false, true, "-", dir.file("o.bmp"),
         from_stdin + figures + "Writing output file \"" + dir.file("o.bmp") + "\"\n"},
        {"a file to standard output", false, false, in, "-", reading + figures + to_stdout},
        {"a pipe to standard output", true, false, "-", "-", from_stdin + figures + to_stdout},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ProcessOptions options;
      options.stdin_piped = c.piped;
      if (c.piped) options.stdin_data = read_file(in);
      if (c.redirected) options.stdin_path = in;
      const ProcessResult r = run_process({FIT, c.input, c.output}, options);
      EXPECT_EQ(r.status, 0) << r.err;
      if (c.output == "-") {
        EXPECT_TRUE(r.raw_out == picture) << "standard output holds " << r.raw_out.size() << " bytes";
        EXPECT_EQ(r.err, c.report);
      } else {
        EXPECT_TRUE(read_file(c.output) == picture);
        EXPECT_EQ(r.out, c.report);
        EXPECT_EQ(r.err, "");
        unlink(c.output.c_str());
      }
    }
  }
}

// Every refusal: its message, status 1, and the folder as it was: an
// existing output unchanged, no temporary file left. "@in" in a message
// stands for the input's name; a message ending in ": " is followed by a
// reason of one line.
TEST(CorvaneFit, RefusesBadInputAndWritesNothing) {
  if (!reads_other_formats()) GTEST_SKIP() << NOT_LIBVIPS;
  std::vector<uint8_t> truncated = bmp_file(pictures::flat_blocks(91));
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> not_a_picture(4096, 'x');
  std::vector<uint8_t> compressed = bmp_file(pictures::flat_blocks(92));
  compressed[30] = 1;  // compression: run-length coded, at 24 bits
  const std::string cannot_read = "corvane-fit: @in: cannot read the picture: ";
  const std::string too_large = "corvane-fit: @in: the picture is too large ";

  struct Case {
    const char* name;
    std::vector<uint8_t> input;  // empty: no input file at all
    bool input_is_folder;
    std::string err;
  } cases[] = {
      {"missing input", {}, false, "Error opening file @in\n"},
      {"input is a folder", {}, true, "Error opening file @in\n"},
      {"not a picture", not_a_picture, false, cannot_read},
      {"BMP cut short", truncated, false, cannot_read},
      {"BMP of a compression that cannot be", compressed, false, cannot_read},
      {"PNG cut short", test_pictures::cut(test_pictures::file("pattern.png"), 60), false, cannot_read},
      {"JPEG cut short", test_pictures::cut(test_pictures::file("pattern-o6.jpg"), 400), false,
       cannot_read},
      {"SVG that draws another file", test_pictures::file("outside.svg"), false, cannot_read},
      {"PNG flood", test_pictures::png_header(20000, 20000), false, too_large + "(20000 x 20000)\n"},
      {"PNG of 65536 x 1", test_pictures::png_header(65536, 1), false, too_large + "(65536 x 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string in = dir.file("in.bmp");
    if (c.input_is_folder) {
      in = dir.file("folder");
      ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    } else if (!c.input.empty()) {
      write_file(in, c.input);
    }
    write_file(dir.file("out.bmp"), PRESENT);
    std::vector<std::string> before = dir.entries();
    ProcessResult fit = run_fit({in, dir.file("out.bmp")});
    EXPECT_EQ(fit.status, 1);
    std::string err = c.err;
    if (err.find("@in") != std::string::npos) err.replace(err.find("@in"), 3, in);
    if (err.back() == ' ') {
      EXPECT_EQ(fit.err.rfind(err, 0), 0u) << fit.err;
      EXPECT_GT(fit.err.size(), err.size() + 1) << "no reason";
      EXPECT_EQ(fit.err.find('\n'), fit.err.size() - 1) << fit.err;
    } else {
      EXPECT_EQ(fit.err, err);
    }
    EXPECT_EQ(read_file(dir.file("out.bmp")), PRESENT);
    std::vector<std::string> after = dir.entries();
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
  }
}

// The output is never the picture it is made from, by any name: the run is
// refused and the picture stays as it was. A picture that cannot be read
// keeps its own message, as the output is looked at only once it is read.
TEST(CorvaneFit, NeverWritesOverItsInput) {
  std::vector<uint8_t> cut = bmp_file(pictures::flat_blocks(96));
  cut.resize(cut.size() / 2);
  struct Case {
    const char* name;
    bool readable;
    const char* output;  // made a link to in.bmp when it is not in.bmp itself
    bool symbolic;
  } cases[] = {
      {"the same name", true, "in.bmp", false},
      {"a symbolic link", true, "link.bmp", true},
      {"a hard link", true, "other.bmp", false},
      {"an unreadable picture, the same name", false, "in.bmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.symbolic && windows_programs()) continue;  // symbolic links: see WindowsPrograms
    TempDir dir;
    const std::string in = dir.file("in.bmp"), out = dir.file(c.output);
    const std::vector<uint8_t> picture = c.readable ? bmp_file(pictures::flat_blocks(96)) : cut;
    write_file(in, picture);
    if (out != in) {
      ASSERT_EQ(c.symbolic ? symlink("in.bmp", out.c_str()) : link(in.c_str(), out.c_str()), 0);
    }
    const std::vector<std::string> before = dir.entries();
    ProcessResult fit = run_fit({in, out});
    EXPECT_EQ(fit.status, 1);
    if (c.readable) {
      EXPECT_EQ(fit.err, "corvane-fit: " + out + ": is the input picture itself; not overwriting it\n");
    } else {
      EXPECT_EQ(fit.err.rfind("corvane-fit: " + in + ": cannot read the picture: ", 0), 0u) << fit.err;
    }
    EXPECT_TRUE(read_file(in) == std::string(picture.begin(), picture.end())) << "the picture changed";
    EXPECT_EQ(dir.entries(), before);
  }
}

TEST(CorvaneFit, OutputThatCannotBeCreatedIsAnError) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(pictures::flat_blocks(95)));
  const std::string out = dir.file("missing/out.bmp");
  ProcessResult fit = run_fit({dir.file("in.bmp"), out});
  EXPECT_EQ(fit.status, 1);
  EXPECT_EQ(fit.err, "Error opening output file " + out + "\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.bmp"});
}

TEST(CorvaneFit, CommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // @in and @out stand for the two files
    int status;
    bool usage_on_stdout;
  } cases[] = {
      {"help", {"-h"}, 0, true},
      {"long help, before anything else is checked", {"--help", "--colors", "0"}, 0, true},
      {"no arguments", {}, 2, false},
      {"one file", {"@in"}, 2, false},
      {"three files", {"@in", "@out", "@out"}, 2, false},
      {"unknown option", {"-x", "@in", "@out"}, 2, false},
      {"--colors without a number", {"@in", "@out", "--colors"}, 2, false},
      {"--colors 0", {"--colors", "0", "@in", "@out"}, 2, false},
      {"--colors 65537", {"--colors", "65537", "@in", "@out"}, 2, false},
      {"--colors not a number", {"--colors", "12a", "@in", "@out"}, 2, false},
      {"--colors= empty", {"--colors=", "@in", "@out"}, 2, false},
      {"-- ends the options", {"--colors", "65536", "--", "@in", "@out"}, 0, false},
      {"--fit of no mode", {"--fit", "fill", "@in", "@out"}, 2, false},
      {"--fit without a mode", {"@in", "@out", "--fit"}, 2, false},
      {"--background of no colour", {"--background=#12345", "@in", "@out"}, 2, false},
      {"--threads 0", {"--threads", "0", "@in", "@out"}, 2, false},
      {"--threads 1025", {"--threads=1025", "@in", "@out"}, 2, false},
      {"--threads not a number", {"--threads", "-2", "@in", "@out"}, 2, false},
      {"--threads without a number", {"@in", "@out", "--threads"}, 2, false},
      {"--threads 1024", {"--threads", "1024", "@in", "@out"}, 0, false},
      {"every option", {"--fit=none", "--background", "Navy", "--colors=8", "@in", "@out"}, 0, false},
      {"--zoom 1 and 8", {"--zoom", "1", "--zoom=8", "@in", "@out"}, 0, false},
      {"--zoom with a fraction", {"--zoom=2.25", "--position=0,1", "@in", "@out"}, 0, false},
      {"--zoom 0.99", {"--zoom", "0.99", "@in", "@out"}, 2, false},
      {"--zoom 8.01", {"--zoom", "8.01", "@in", "@out"}, 2, false},
      {"--zoom signed", {"--zoom=+2", "@in", "@out"}, 2, false},
      {"--zoom exponent", {"--zoom=1e0", "@in", "@out"}, 2, false},
      {"--zoom two points", {"--zoom=1.2.3", "@in", "@out"}, 2, false},
      {"--zoom a point only", {"--zoom=.", "@in", "@out"}, 2, false},
      {"--zoom without a value", {"@in", "@out", "--zoom"}, 2, false},
      {"--position leading points", {"--position", ".25,1.", "@in", "@out"}, 0, false},
      {"--position one number", {"--position", "0.5", "@in", "@out"}, 2, false},
      {"--position over 1", {"--position", "0.5,1.5", "@in", "@out"}, 2, false},
      {"--position negative", {"--position", "-0,0", "@in", "@out"}, 2, false},
      {"--position three numbers", {"--position", "0,0,0", "@in", "@out"}, 2, false},
      {"--position an empty half", {"--position", ",1", "@in", "@out"}, 2, false},
      {"--position a space", {"--position", "0, 1", "@in", "@out"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("in.bmp"), bmp_file(pictures::flat_blocks(99)));
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      args.push_back(a == "@in" ? dir.file("in.bmp") : a == "@out" ? dir.file("out.bmp") : a);
    }
    ProcessResult fit = run_fit(args);
    const std::string usage =
        "Usage: " + name_seen_by_program(FIT) + " [options] <picture> <out.bmp>\n";
    EXPECT_EQ(fit.status, c.status) << fit.err;
    if (c.status == 2) {
      EXPECT_NE(fit.err.find(usage), std::string::npos)
          << fit.err;
      EXPECT_EQ(fit.out, "");
    }
    if (c.usage_on_stdout) {
      EXPECT_EQ(fit.out.rfind(usage, 0), 0u) << fit.out;
      EXPECT_EQ(fit.err, "");
    }
    EXPECT_EQ(file_exists(dir.file("out.bmp")), c.status == 0 && !c.usage_on_stdout);
  }
}

// A bad zoom or position is named with the rule it breaks, as a bad colour
// cap is.
TEST(CorvaneFit, FramingValuesOutOfRangeNameTheRule) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--zoom", "9"}, "--zoom takes a number from 1 to 8, not 9"},
      {{"--zoom=abc"}, "--zoom takes a number from 1 to 8, not abc"},
      {{"--position", "2,0"}, "--position takes X,Y, each a number from 0 to 1, not 2,0"},
      {{"--position=0;1"}, "--position takes X,Y, each a number from 0 to 1, not 0;1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    write_file(dir.file("in.bmp"), bmp_file(pictures::flat_blocks(99)));
    std::vector<std::string> args = c.args;
    args.push_back(dir.file("in.bmp"));
    args.push_back(dir.file("out.bmp"));
    ProcessResult fit = run_fit(args);
    EXPECT_EQ(fit.status, 2);
    EXPECT_EQ(fit.err.rfind(name_seen_by_program(FIT) + ": " + c.message + "\n", 0), 0u) << fit.err;
    EXPECT_FALSE(file_exists(dir.file("out.bmp")));
  }
}

// The framing's defaults are the plain placement, to the byte, in every
// mode; a moved or zoomed framing makes another picture, which still
// converts, and says so in the report.
TEST(CorvaneFit, FramingAtItsDefaultsIsThePlainPlacement) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(pictures::flat_blocks(97)));
  for (const char* mode : {"cover", "contain", "stretch", "none"}) {
    SCOPED_TRACE(mode);
    const std::string fit = std::string("--fit=") + mode;
    ProcessResult plain = run_fit({fit, dir.file("in.bmp"), dir.file("plain.bmp")});
    ProcessResult defaults = run_fit({fit, "--zoom=1.00", "--position=.5,0.500",
                                      dir.file("in.bmp"), dir.file("defaults.bmp")});
    ProcessResult moved = run_fit({fit, "--zoom=1.5", "--position=0,1", dir.file("in.bmp"),
                                   dir.file("moved.bmp")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(defaults.status, 0) << defaults.err;
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(read_file(dir.file("defaults.bmp")), read_file(dir.file("plain.bmp")));
    EXPECT_NE(read_file(dir.file("moved.bmp")), read_file(dir.file("plain.bmp")));
    EXPECT_EQ(plain.out.find("Framing:"), std::string::npos);
    EXPECT_NE(moved.out.find("Framing: zoom 1.5, position 0,1\n"), std::string::npos) << moved.out;
    ProcessResult convert =
        run_process({CORVANE, dir.file("moved.bmp"), TEMPLATE, dir.file("x.he_")});
    EXPECT_EQ(convert.status, 0) << convert.err;
  }
}

// An option that takes a value, given none (last on the line), is named in
// full in the message, whichever it is and however it was shortened.
TEST(CorvaneFit, AnOptionWithoutItsValueIsNamed) {
  struct Case {
    const char* given;
    const char* named;
  } cases[] = {
      {"--colors", "--colors"},         {"--fit", "--fit"},
      {"--background", "--background"}, {"--threads", "--threads"},
      {"--zoom", "--zoom"},             {"--position", "--position"},
      {"--col", "--colors"},            {"--pos", "--position"},
  };
  TempDir dir;
  write_file(dir.file("in.bmp"), bmp_file(pictures::flat_blocks(98)));
  const std::string usage =
      "Usage: " + name_seen_by_program(FIT) + " [options] <picture> <out.bmp>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ProcessResult fit = run_fit({dir.file("in.bmp"), dir.file("out.bmp"), c.given});
    EXPECT_EQ(fit.status, 2);
    EXPECT_EQ(fit.err, name_seen_by_program(FIT) + ": " + c.named + " needs a value\n" + usage);
    EXPECT_EQ(fit.out, "");
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.bmp"});
}

}  // namespace
