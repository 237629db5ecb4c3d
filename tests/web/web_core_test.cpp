// SPDX-License-Identifier: MIT
// The web page's entry points (web/corvane_web.h), built natively so that
// the sanitizer builds run them too: statuses in the converter's order, no
// result left over from an earlier call, the firmware byte for byte
// corvane's, and pixels handed over in the page's RGBA order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bmp_writer.h"
#include "fit/fit.h"
#include "fit/place.h"
#include "hexfile/template_rest.h"
#include "picture/picture.h"
#ifdef CORVANE_SVG_CHECK
#include "picture/svg_check.h"
#endif
#include "support/files.h"
#include "support/hex_builder.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/rendering.h"
#include "support/svg_references.h"
#include "web/corvane_web.h"

namespace {

// Each char is converted modulo 256, so a negative char keeps its bit pattern, and CR LF and zero
// bytes pass through unchanged.
std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

const std::vector<uint8_t> TEMPLATE = bytes_of(hex_builder::join(hex_builder::TEMPLATE_LINES));

// Copies the bytes out, because each converting, loading or checking cw_* call begins by clearing
// the shared result record, which ends the life of the buffer behind this pointer.
std::vector<uint8_t> result_bytes() {
  const uint8_t* p = cw_result_bytes();
  return std::vector<uint8_t>(p, p + cw_result_bytes_size());
}

// Clears the previous result before converting, so whatever a test still needs from it must be
// copied first.
int convert(const std::vector<uint8_t>& bitmap, const std::vector<uint8_t>& firmware) {
  return cw_convert(bitmap.data(), static_cast<uint32_t>(bitmap.size()), firmware.data(),
                    static_cast<uint32_t>(firmware.size()));
}

// The result's RGBA pixels as blue, green, red triples, alpha checked.
std::vector<uint8_t> result_bgr() {
  // The width is widened before the multiplication, so the product is computed in size_t. After a
  // failed call both sizes are 0, and the loop never touches the null pixel pointer.
  const size_t n = static_cast<size_t>(cw_result_width()) * cw_result_height();
  std::vector<uint8_t> bgr(3 * n);
  const uint8_t* rgba = cw_result_pixels();
  for (size_t i = 0; i < n; ++i) {
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(rgba[4 * i + 3], 255) << "pixel " << i;
    bgr[3 * i] = rgba[4 * i + 2];
    bgr[3 * i + 1] = rgba[4 * i + 1];
    bgr[3 * i + 2] = rgba[4 * i];
  }
  return bgr;
}

// Reads a BMP through load_bitmap directly, not through cw_load, so the result record stays as it
// was and the expected pixels do not come from the entry points under test.
std::vector<uint8_t> bgr_of_bitmap(const std::vector<uint8_t>& file) {
  ByteStream stream(file.data(), file.size());
  DecodedImage image;
  EXPECT_EQ(load_bitmap(stream, &image), 0);
  return pictures::bytes_of(image);
}

// Most cases pair a bad bitmap with bad firmware as well, so the status shows which check comes
// first: bitmap, then size, then encoded length, and the template last.
TEST(WebConvert, FailsInTheConvertersOrderAndLeavesNothing) {
  const std::vector<uint8_t> shapes = bitmap_24(800, 600, shapes_rgb);
  const std::vector<uint8_t> not_firmware = bytes_of("hello\r\nthere\r\n");
  std::vector<uint8_t> cut = shapes;
  // Half the file still holds the whole header, so the loader accepts the declared 800 x 600 and
  // fails only when the rows run out.
  cut.resize(cut.size() / 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bitmap;
    const std::vector<uint8_t>* firmware;
    int status;
    // A CW_FIG_* index, or -1 when the case has no figure to compare.
    int figure;
    // The expected figure. For the noise picture it is 26 header bytes plus two for each word,
    // with as many words as pixels: 800 * 600 = 480000 words, 960026 bytes.
    int32_t value;
  } cases[] = {
      {"cut short", cut, &TEMPLATE, CW_ERR_BITMAP, CW_FIG_FAULT, BMP_ERR_READ},
      {"bitmap before firmware", bytes_of("BMxx"), &not_firmware, CW_ERR_BITMAP, CW_FIG_FAULT,
       BMP_ERR_READ},
      {"size", bitmap_24(801, 600, shapes_rgb), &not_firmware, CW_ERR_SIZE,
       CW_FIG_WIDTH, 801},
      {"too large", bitmap_24(800, 600, noise_rgb), &not_firmware,
       CW_ERR_TOO_LARGE, CW_FIG_IMAGE_BYTES, 26 + 2 * 480000},
      {"not firmware", shapes, &not_firmware, CW_ERR_TEMPLATE, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(convert(shapes, TEMPLATE), CW_OK);  // a result that must not be left over
    EXPECT_EQ(convert(c.bitmap, *c.firmware), c.status);
    if (c.figure >= 0) {
      // Figures are stored before the error status is returned, so they can be read after a
      // failure although the bytes and pixels are gone.
      EXPECT_EQ(cw_result_figure(c.figure), c.value);
    }
    EXPECT_EQ(cw_result_bytes_size(), 0u);
    EXPECT_EQ(cw_result_width(), 0);
  }
}

TEST(WebConvert, FirmwareIsCorvanesAndScreenTheDevicesRendering) {
  // A colour whose RGB565 word has the marker's low byte 0xCD, among others.
  const std::vector<uint8_t> bitmap = bitmap_24(800, 600, [](int r, int c) {
    // 0x001868 is red 0, green 24, blue 104: (24 >> 2) * 32 + (104 >> 3) = 192 + 13 = 205 = 0xCD.
    // It is stored as 0xED, which raises the green field from 6 to 7, shown as 28 instead of 24.
    // At 300 columns the patch also exceeds the 204 pixels one run can hold.
    return r < 50 && c < 300 ? 0x001868u : shapes_rgb(r, c);
  });
  ASSERT_EQ(convert(bitmap, TEMPLATE), CW_OK);
  // A flag, not a count: 1 however many colours or pixels were altered.
  EXPECT_EQ(cw_result_figure(CW_FIG_COLORS_CHANGED), 1);
  const std::vector<uint8_t> firmware = result_bytes();
  ASSERT_EQ(cw_result_width(), 800);
  ASSERT_EQ(cw_result_height(), 600);
  // The expected screen comes from the tests' own RGB565 arithmetic, so an error shared by the
  // encoder and the preview would still show.
  EXPECT_TRUE(result_bgr() == rendering::device_rendering(bgr_of_bitmap(bitmap)));

  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap);
  write_file(dir.file("x1oemconfig.he_"), TEMPLATE);
  const ProcessResult run = run_process(
      {CORVANE_BIN, dir.file("in.bmp"), dir.file("x1oemconfig.he_"), dir.file("out.he_")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(firmware == bytes_of(read_file(dir.file("out.he_"))));
}

TEST(WebFirmware, AcceptedRefusedOrToldWhereItIsDamaged) {
  std::vector<std::string> damaged = hex_builder::TEMPLATE_LINES;
  // Picks a digit that differs from the present one whatever it was, so the checksum is certain to
  // be wrong.
  damaged[3].back() = damaged[3].back() == '0' ? '1' : '0';  // line 4's checksum
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int status;
    // The CW_FIG_LINE expected: 0 on success, and also for a refused template, which is rejected
    // before the preview can note a line.
    int32_t line;
  } cases[] = {
      {"corvane's output", {}, CW_OK, 0},
      {"damaged image", bytes_of(hex_builder::join(damaged)), CW_ERR_IMAGE, 4},
      {"no image end", bytes_of(":00000001FF\r\n:00000001FF\r\n"), CW_ERR_TEMPLATE, 0},
  };
  ASSERT_EQ(convert(bitmap_24(800, 600, shapes_rgb), TEMPLATE), CW_OK);
  // Filled in here because it needs a finished conversion, and before the loop because cw_firmware
  // clears the record.
  cases[0].file = result_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cw_firmware(c.file.data(), static_cast<uint32_t>(c.file.size())), c.status);
    EXPECT_EQ(cw_result_figure(CW_FIG_LINE), c.line);
    if (c.status == CW_ERR_IMAGE) {
      EXPECT_EQ(std::string(cw_result_detail()).rfind("line 4: ", 0), 0u) << cw_result_detail();
    }
    if (c.status != CW_OK) {
      EXPECT_EQ(cw_result_bytes_size(), 0u);
      continue;
    }
    // The current screen, as a BMP and as pixels: the same picture.
    const std::vector<uint8_t> bmp = result_bytes();
    const std::vector<uint8_t> shown = result_bgr();
    EXPECT_TRUE(bgr_of_bitmap(bmp) == shown);
    // Reading the screen back out of the firmware must give what the device shows for the original
    // bitmap, not the bitmap's own colours.
    EXPECT_TRUE(shown == rendering::device_rendering(
                             bgr_of_bitmap(bitmap_24(800, 600, shapes_rgb))));
  }
}

// A firmware file whose rest after the image is not whole Intel HEX is
// still taken, and converted byte for byte as corvane converts it; the
// figures tell what is wrong with its end, for the page to warn of.
TEST(WebFirmware, ACutEndIsToldNotRefused) {
  const std::string whole = hex_builder::join(hex_builder::TEMPLATE_LINES);
  // The offset just past the image's end line. The 17 must stay the length of END plus its CR LF,
  // or the cuts below fall in other places.
  const size_t rest = whole.find(std::string(hex_builder::END) + "\r\n") + 17;
  struct Case {
    const char* name;
    std::string file;
    int32_t fault;
    // The line at fault, counted from the top of the whole file, or 0 when no single line is to
    // blame, as with a missing end-of-file record.
    int32_t line;
  } cases[] = {
      {"whole", whole, 0, 0},
      {"cut inside a record", whole.substr(0, rest + 20), HEX_ERR_ODD, 7},
      {"cut before the end-of-file record", whole.substr(0, rest + 45), HEX_ERR_NO_EOF, 0},
      {"ending right after the image's end line", whole.substr(0, rest), HEX_ERR_NO_EOF, 0},
  };
  const std::vector<uint8_t> bitmap = bitmap_24(800, 600, shapes_rgb);
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = bytes_of(c.file);
    // Told whether or not its old image can be shown (the fixture's cannot).
    ASSERT_NE(cw_firmware(file.data(), static_cast<uint32_t>(file.size())), CW_ERR_TEMPLATE);
    // cw_firmware splices an empty image into the file first and notes these figures there, so
    // they remain even when the preview that follows fails.
    EXPECT_EQ(cw_result_figure(CW_FIG_REST_FAULT), c.fault);
    EXPECT_EQ(cw_result_figure(CW_FIG_REST_LINE), c.line);
    // The conversion clears the record and sets both figures anew from its own reading of the
    // rest, so the checks after it are not satisfied by leftovers.
    ASSERT_EQ(convert(bitmap, file), CW_OK);
    EXPECT_EQ(cw_result_figure(CW_FIG_REST_FAULT), c.fault);
    EXPECT_EQ(cw_result_figure(CW_FIG_REST_LINE), c.line);
    write_file(dir.file("x1oemconfig.he_"), c.file);
    const ProcessResult run = run_process(
        {CORVANE_BIN, dir.file("in.bmp"), dir.file("x1oemconfig.he_"), dir.file("out.he_")});
    ASSERT_EQ(run.status, 0) << run.err;
    // A faulty rest is only a warning to corvane: it exits with 0 and writes its output, and the
    // error stream is empty exactly when there is no fault.
    EXPECT_EQ(run.err.empty(), c.fault == 0) << run.err;
    EXPECT_TRUE(result_bytes() == bytes_of(read_file(dir.file("out.he_"))));
  }
}

// The expected result is built from the library steps one by one (place, fit, write the BMP), then
// compared with what the single cw_fit call leaves in the record.
TEST(WebFit, PlacesAndFitsTheRgbaPictureAsCorvaneFitDoes) {
  // Not square and not the screen's size, so a width and height swapped, a
  // channel order or an alpha dropped shows.
  const DecodedImage photo = pictures::photo(7, 40);
  const int32_t width = 37, height = 5;
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels = allocate_zeroed<uint8_t>(4 * width * height);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      // Samples every 90th row and 20th column of an 800-pixel-wide photo with three bytes a
      // pixel. The last sample is row 4 * 90 = 360, column 36 * 20 = 720, still inside the row.
      const uint8_t* from = photo.pixels.get() + 3 * (r * 90 * 800 + c * 20);
      uint8_t* to = &picture.pixels[4 * (r * width + c)];
      // The photo is blue, green, red and the picture red, green, blue, alpha, so bytes 0 and 2
      // change places.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      // The largest value is 36 * 7 = 252, so the cast never wraps.
      to[3] = static_cast<uint8_t>(c * 7);  // from clear to opaque
    }
  }
  struct Case {
    FitMode mode;
    int32_t cap;  // 0: the optimal coder, on the machine's cores here, on one thread there
    double zoom, x, y;
  };
  // Each mode runs once centred at zoom 1. Three of them run again zoomed and off centre, up to
  // zoom 8, the largest accepted.
  for (const Case& k : {Case{FitMode::COVER, 3, 1, 0.5, 0.5}, Case{FitMode::CONTAIN, 3, 1, 0.5, 0.5},
                        Case{FitMode::STRETCH, 0, 1, 0.5, 0.5}, Case{FitMode::NONE, 3, 1, 0.5, 0.5},
                        Case{FitMode::COVER, 3, 2.5, 0.125, 1}, Case{FitMode::CONTAIN, 3, 1.75, 0, 0.3},
                        Case{FitMode::NONE, 3, 8, 0.9, 0.1}}) {
    const FitMode mode = k.mode;
    SCOPED_TRACE(testing::Message() << fit_mode_name(mode) << " zoom " << k.zoom);
    Placement placement;
    placement.mode = mode;
    placement.zoom = k.zoom;
    placement.position_x = k.x;
    placement.position_y = k.y;
    // Must agree with the 0x204080 passed to cw_fit, which takes red from the top byte, then
    // green, then blue.
    placement.background[0] = 0x20;
    placement.background[1] = 0x40;
    placement.background[2] = 0x80;
    DecodedImage screen;
    ASSERT_EQ(place_picture(picture, placement, &screen), 0);
    FitOptions options;
    options.max_colors = k.cap;
    DecodedImage fitted;
    FitResult fit;
    ASSERT_EQ(fit_startup_image(screen, options, &fitted, &fit), 0);
    std::string want;
    ASSERT_EQ(bmp24_file(fitted, &want), 0);

    // The last argument, 0, says the pixels did not come from a decoder, so they are copied as
    // they are and never shrunk before placing. The direct call above does not shrink them either.
    ASSERT_EQ(cw_fit(picture.pixels.get(), width, height, static_cast<int32_t>(mode), 0x204080,
                     k.cap, k.zoom, k.x, k.y, 0),
              CW_OK);
    EXPECT_EQ(cw_result_figure(CW_FIG_OPTIMAL), k.cap == 0 ? 1 : 0);
    EXPECT_TRUE(result_bytes() == std::vector<uint8_t>(want.begin(), want.end()));
    // The pixels are the screen before its colours were reduced, while the bytes are the fitted
    // BMP; the two are meant to differ.
    EXPECT_TRUE(result_bgr() == pictures::bytes_of(screen)) << "the placed picture";
    EXPECT_EQ(cw_result_figure(CW_FIG_COLORS), fit.colors);
    EXPECT_EQ(cw_result_figure(CW_FIG_IMAGE_BYTES), 26 + 2 * fit.words);
  }
  // Each tuple has one bad value: width 0, height 0, a mode above FitMode::NONE, a negative cap, a
  // cap above FIT_MAX_COLORS. They are refused before the picture is read.
  for (const auto& [w, h, mode, cap] :
       {std::tuple{0, 5, 0, 0}, {37, 0, 0, 0}, {37, 5, 4, 0}, {37, 5, 0, -1}, {37, 5, 0, 65537}}) {
    EXPECT_EQ(cw_fit(picture.pixels.get(), w, h, mode, 0, cap, 1, 0.5, 0.5, 0), CW_ERR_ARGUMENT)
        << w << " " << h << " " << mode << " " << cap;
  }
  // Values just outside zoom 1 to 8 and position 0 to 1, one per tuple. NaN fails every
  // comparison, so it is refused only while the range check is phrased as "not inside".
  for (const auto& [zoom, x, y] : {std::tuple{0.99, 0.5, 0.5}, {8.01, 0.5, 0.5}, {NAN, 0.5, 0.5},
                                   {1.0, -0.01, 0.5}, {1.0, 0.5, 1.01}, {1.0, NAN, 0.5}}) {
    EXPECT_EQ(cw_fit(picture.pixels.get(), width, height, 0, 0, 0, zoom, x, y, 0), CW_ERR_ARGUMENT)
        << zoom << " " << x << " " << y;
    // cw_frame shares the placement check with cw_fit, so the same values must be refused there.
    EXPECT_EQ(cw_frame(width, height, 0, zoom, x, y), CW_ERR_ARGUMENT);
  }
}

// The page's frame is the placement's own.
TEST(WebFrame, IsWhereThePlacementPutsThePicture) {
  for (const auto& [w, h, mode, zoom, x, y] :
       {std::tuple{101, 51, FitMode::NONE, 2.0, 0.25, 0.75}, {80, 30, FitMode::COVER, 1.25, 0.3, 0.3},
        {80, 30, FitMode::CONTAIN, 1.5, 1.0, 1.0}, {1000, 300, FitMode::STRETCH, 3.0, 0.0, 1.0}}) {
    Placement placement;
    placement.mode = mode;
    placement.zoom = zoom;
    placement.position_x = x;
    placement.position_y = y;
    const Framing want = frame_picture(w, h, placement);
    ASSERT_EQ(cw_frame(w, h, static_cast<int32_t>(mode), zoom, x, y), CW_OK);
    // Compared exactly, without a tolerance, because both sides come from the same frame_picture
    // calculation. The indices run left, top, width, height.
    EXPECT_EQ(cw_result_frame(0), want.left);
    EXPECT_EQ(cw_result_frame(1), want.top);
    EXPECT_EQ(cw_result_frame(2), want.width);
    EXPECT_EQ(cw_result_frame(3), want.height);
  }
}

TEST(WebLoad, RefusesFromTheHeadersWhatCorvaneFitRefuses) {
  bmp_builder::Bmp b;
  b.width = 20000;
  b.height = 6000;
  // The file lacks nearly all of its 20000 * 6000 = 120 million pixels, so BMP_ERR_TOO_LARGE
  // instead of a read error shows that the size is judged before the rows are read.
  b.pixel_data = {0};  // one byte of the rows
  const std::vector<uint8_t> file = bmp_builder::build(b);
  EXPECT_EQ(cw_load(file.data(), static_cast<uint32_t>(file.size())), CW_ERR_BITMAP);
  EXPECT_EQ(cw_result_figure(CW_FIG_FAULT), BMP_ERR_TOO_LARGE);
  // The declared size is noted even though loading failed.
  EXPECT_EQ(cw_result_figure(CW_FIG_WIDTH), 20000);
  EXPECT_EQ(cw_result_figure(CW_FIG_HEIGHT), 6000);
}

TEST(WebLoad, PixelsInRgbaOrderTopRowFirst) {
  const std::vector<uint8_t> bitmap = bitmap_24(3, 2, [](int r, int c) {
    // Colours are 0xRRGGBB: red at the top left, blue at the bottom right, green elsewhere, so a
    // flipped row order or swapped channels would show.
    return r == 0 && c == 0 ? 0xFF0000u : r == 1 && c == 2 ? 0x0000FFu : 0x00FF00u;
  });
  ASSERT_EQ(cw_load(bitmap.data(), static_cast<uint32_t>(bitmap.size())), CW_OK);
  ASSERT_EQ(cw_result_width(), 3);
  ASSERT_EQ(cw_result_height(), 2);
  const uint8_t* p = cw_result_pixels();
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  // Byte 20 is pixel 5, row 1 * 3 + column 2, at four bytes each.
  EXPECT_EQ(std::vector<uint8_t>(p + 20, p + 24), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(p + 4, p + 8), (std::vector<uint8_t>{0, 255, 0, 255}));
}

// The page asks corvane-fit's question of an SVG before the browser draws
// it: the references an editor writes are refused, and named, as
// corvane-fit refuses and names them.
TEST(WebSvgCheck, RefusesWhatCorvaneFitRefuses) {
  for (const SvgReferenceCase& c : SVG_REFERENCE_CASES) {
    SCOPED_TRACE(c.svg);
    const std::string svg = c.svg;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(svg.data());
    const int status = cw_svg_check(data, static_cast<uint32_t>(svg.size()));
    EXPECT_EQ(status, c.what != nullptr ? CW_ERR_SVG_OUTSIDE : CW_OK);
    // Without a reference the detail must be empty, which also shows that the name found in an
    // earlier case was cleared.
    EXPECT_EQ(cw_result_detail(), std::string(c.what != nullptr ? c.what : ""));
#ifdef CORVANE_SVG_CHECK
    std::string what;
    // Runs the native check on the same text, so the page's scanner and this one must agree on the
    // verdict and on the exact name.
    EXPECT_EQ(svg_outside_reference(data, svg.size(), &what), c.what != nullptr ? 1 : 0);
    EXPECT_EQ(what, cw_result_detail());
#endif
  }
}

}  // namespace

