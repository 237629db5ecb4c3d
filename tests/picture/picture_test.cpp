// SPDX-License-Identifier: MIT
// The picture reader: a BMP that corvane reads is seen as corvane sees it;
// every format on the list is decoded upright, shrunk or drawn at the size
// it is placed at; everything else, and every damaged file, is refused.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "picture/picture.h"
#include "picture/svg_check.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/picture_read.h"
#include "support/svg_references.h"
#include "support/test_pictures.h"

namespace {

Read read_bytes(const std::vector<uint8_t>& bytes, const Placement& placement = {}) {
  TempDir dir;
  write_file(dir.file("in"), bytes);
  return read_path(dir.file("in"), placement);
}

Placement placed(FitMode mode) {
  Placement p;
  p.mode = mode;
  return p;
}

std::vector<int> rgba_at(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.pixels.get() + 4 * (static_cast<size_t>(y) * image.width + x);
  return {p[0], p[1], p[2], p[3]};
}

TEST(ReadPicture, ABmpThatCorvaneReadsIsSeenPixelForPixelAsItsDecodedImage) {
  bmp_builder::Bmp rgb24;
  rgb24.width = 5;
  rgb24.height = 3;
  rgb24.pixel = bmp_builder::asymmetric_rgb;
  bmp_builder::Bmp top_down = rgb24;
  top_down.height = -4;
  bmp_builder::Bmp indexed = rgb24;
  indexed.width = 7;
  indexed.bit_count = 8;
  indexed.table = bmp_builder::distinct_table(256);
  indexed.pixel = bmp_builder::scattered(256);
  bmp_builder::Bmp v5 = rgb24;
  v5.header_size = 124;
  bmp_builder::Bmp mono = indexed;
  mono.width = 9;
  mono.bit_count = 1;
  mono.table = bmp_builder::distinct_table(2);
  mono.pixel = bmp_builder::scattered(2);
  for (const bmp_builder::Bmp* b : {&rgb24, &top_down, &indexed, &v5, &mono}) {
    SCOPED_TRACE(testing::Message() << b->bit_count << " bits, header " << b->header_size
                                    << ", height " << b->height);
    const std::vector<uint8_t> file = bmp_builder::build(*b);
    ByteStream stream(file.data(), file.size());
    DecodedImage decoded;
    ASSERT_EQ(load_bitmap(stream, &decoded), 0);
    const Read r = read_bytes(file, placed(FitMode::COVER));
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_STREQ(r.info.format, "BMP");
    ASSERT_EQ(r.image.width, decoded.width);
    ASSERT_EQ(r.image.height, decoded.height);
    int mismatches = 0;
    for (int y = 0; y < decoded.height; ++y) {
      for (int x = 0; x < decoded.width; ++x) {
        const uint8_t* d = decoded.pixels.get() + 3 * (static_cast<size_t>(y) * decoded.width + x);
        mismatches += rgba_at(r.image, x, y) != std::vector<int>{d[2], d[1], d[0], 255};
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Each picture of make_pictures.py: 40 x 30 upright, the left half red with a
// green top third, the right half blue.
TEST(ReadPicture, EveryFormatIsDecodedUpright) {
  ASSERT_FALSE(test_pictures::folder().empty()) << "the test pictures could not be made";
  struct Case {
    const char* file;
    const char* format;
    int32_t stored_width, stored_height;
    int orientation;
    int tolerance;  // JPEG is lossy
    bool right_transparent;
  } cases[] = {
      {"pattern.png", "PNG", 40, 30, 1, 0, false},
      {"pattern-o6.jpg", "JPEG", 30, 40, 6, 40, false},
      {"pattern.webp", "WebP", 40, 30, 1, 0, false},
      {"pattern.gif", "GIF", 40, 30, 1, 0, false},
      {"pattern.tif", "TIFF", 40, 30, 1, 0, false},
      {"pattern.heic", "HEIF", 40, 30, 1, 40, false},
      {"pattern-v5.bmp", "BMP", 40, 30, 1, 0, false},
      {"pattern.svg", "SVG", 40, 30, 1, 0, false},
      {"pattern-entities.svg", "SVG", 40, 30, 1, 0, false},
      {"transparent.png", "PNG", 40, 30, 1, 0, true},
      {"transparent-32.bmp", "BMP", 40, 30, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Read r = read_bytes(test_pictures::file(c.file), placed(FitMode::NONE));
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_STREQ(r.info.format, c.format);
    EXPECT_EQ(r.info.width, c.stored_width);
    EXPECT_EQ(r.info.height, c.stored_height);
    EXPECT_EQ(r.info.orientation, c.orientation);
    ASSERT_EQ(r.image.width, 40);
    ASSERT_EQ(r.image.height, 30);
    struct Probe {
      int x, y;
      std::vector<int> rgba;
    } probes[] = {{5, 3, {0, 255, 0, 255}}, {15, 6, {0, 255, 0, 255}}, {5, 25, {255, 0, 0, 255}},
                  {15, 20, {255, 0, 0, 255}}, {30, 5, {0, 0, 255, c.right_transparent ? 0 : 255}},
                  {35, 25, {0, 0, 255, c.right_transparent ? 0 : 255}}};
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y);
      const std::vector<int> got = rgba_at(r.image, p.x, p.y);
      EXPECT_NEAR(got[3], p.rgba[3], c.tolerance);
      if (p.rgba[3] == 0) continue;  // a transparent pixel's colour means nothing
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], p.rgba[k], c.tolerance);
    }
  }
}

// A HEIF stored as a grid of tiles, as phone cameras store it, is decoded a
// row of tiles at a time: the picture is the one libheif gives when it
// decodes the whole grid at once, pixel for pixel, turned and mirrored as
// the grid says (here as the EXIF orientation it amounts to, applied after
// decoding: a whole decode reports none); an AVIF grid alike. A HEIF of one
// coded picture is decoded whole, as libheif decodes it.
TEST(ReadPicture, AHeifGridIsThePictureDecodedWhole) {
  const struct {
    const char* file;
    int orientation;
    int width, height;
  } cases[] = {{"grid.heic", 1, 300, 201},   {"grid-r1.heic", 8, 300, 201},
               {"grid-r3m0.heic", 7, 300, 201}, {"grid-m1.heic", 2, 300, 201},
               {"grid-709.heic", 1, 300, 201}, {"grid.avif", 8, 300, 201},
               {"single.heic", 1, 64, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = test_pictures::file(c.file);
    const Read r = read_bytes(bytes, placed(FitMode::NONE));
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_EQ(r.info.width, c.width);
    EXPECT_EQ(r.info.height, c.height);
    EXPECT_EQ(r.info.orientation, c.orientation);

    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* whole = nullptr;
    ASSERT_EQ(heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code,
              heif_error_Ok);
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    ASSERT_EQ(heif_decode_image(handle, &whole, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                nullptr).code,
              heif_error_Ok);
    int stride = 0;
    const uint8_t* rows = heif_image_get_plane_readonly(whole, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(whole, heif_channel_interleaved);
    const int height = heif_image_get_height(whole, heif_channel_interleaved);
    ASSERT_EQ(r.image.width, width);
    ASSERT_EQ(r.image.height, height);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* want = rows + static_cast<size_t>(y) * stride + 3 * x;
        const std::vector<int> got = rgba_at(r.image, x, y);
        if (got != std::vector<int>{want[0], want[1], want[2], 255}) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    heif_image_release(whole);
    heif_image_handle_release(handle);
    heif_context_free(context);
  }
}

// An embedded ICC profile is honoured: a colour given in Adobe RGB comes out
// as littleCMS converts it to sRGB, not as its raw numbers.
// A GIF of a photograph's detail in 256 colours, interlaced and not: the
// pixels of the same picture as a PNG.
TEST(ReadPicture, AGifIsThePixelsOfItsColours) {
  ASSERT_FALSE(test_pictures::folder().empty()) << "the test pictures could not be made";
  const Read png = read_bytes(test_pictures::file("detail.png"), placed(FitMode::NONE));
  ASSERT_EQ(png.status, 0) << png.reason;
  const size_t bytes = 4 * static_cast<size_t>(png.image.width) * png.image.height;
  for (const char* name : {"detail.gif", "detail-plain.gif"}) {
    SCOPED_TRACE(name);
    const Read gif = read_bytes(test_pictures::file(name), placed(FitMode::NONE));
    ASSERT_EQ(gif.status, 0) << gif.reason;
    ASSERT_EQ(gif.image.width, png.image.width);
    ASSERT_EQ(gif.image.height, png.image.height);
    EXPECT_EQ(std::memcmp(gif.image.pixels.get(), png.image.pixels.get(), bytes), 0);
  }
}

TEST(ReadPicture, ConvertsAnEmbeddedProfileToSrgb) {
  ASSERT_FALSE(test_pictures::folder().empty());
  int expected[3] = {-1, -1, -1};
  const std::string text = read_file(test_pictures::path("adobe-rgb.expected"));
  ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %d", &expected[0], &expected[1], &expected[2]), 3);
  ASSERT_GT(std::abs(expected[0] - 200), 10) << "the profile should change the colour";
  const Read r = read_bytes(test_pictures::file("adobe-rgb.png"), placed(FitMode::NONE));
  ASSERT_EQ(r.status, 0) << r.reason;
  const std::vector<int> got = rgba_at(r.image, 20, 15);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 3) << "channel " << k;
}

// A large JPEG is decoded shrunk (never below what is placed, the zoom
// included); an SVG is drawn at the size it is placed at, zoomed, not scaled
// up from its nominal size.
TEST(ReadPicture, DecodesNearTheSizeThatIsPlaced) {
  ASSERT_FALSE(test_pictures::folder().empty());
  struct Case {
    std::string file;
    FitMode mode;
    double zoom;
    int32_t width, height;
  } cases[] = {
      {test_pictures::path("big.jpg"), FitMode::COVER, 1, 800, 600},     // shrunk by 4
      {test_pictures::path("big.jpg"), FitMode::COVER, 2, 1600, 1200},   // by 2 at twice the size
      {test_pictures::path("big.jpg"), FitMode::COVER, 1.5, 1600, 1200}, // 2: 4 would leave 600 rows
      {test_pictures::path("big.jpg"), FitMode::NONE, 1, 3200, 2400},
      {test_pictures::path("big.jpg"), FitMode::NONE, 4, 3200, 2400},    // none takes every pixel
      {test_pictures::path("wide.jpg"), FitMode::COVER, 1, 1600, 600},   // by 2: 4 would leave 300 rows
      {test_pictures::path("wide.jpg"), FitMode::CONTAIN, 1, 800, 300},
      {test_pictures::path("wide.jpg"), FitMode::CONTAIN, 2, 1600, 600},
      {test_pictures::path("pattern.svg"), FitMode::COVER, 1, 800, 600},
      {test_pictures::path("pattern.svg"), FitMode::COVER, 2.5, 2000, 1500},
      {test_pictures::path("pattern.svg"), FitMode::CONTAIN, 1, 800, 600},
      {test_pictures::path("pattern.svg"), FitMode::STRETCH, 1.25, 1000, 750},
      {test_pictures::path("pattern.svg"), FitMode::NONE, 1, 40, 30},
      {test_pictures::path("pattern.svg"), FitMode::NONE, 3, 40, 30},  // zoomed when placed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + fit_mode_name(c.mode) + " zoom " + std::to_string(c.zoom));
    const std::string bytes = read_file(c.file);
    Placement placement = placed(c.mode);
    placement.zoom = c.zoom;
    const Read r = read_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), placement);
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_EQ(r.image.width, c.width);
    EXPECT_EQ(r.image.height, c.height);
  }
  // Drawn, not enlarged: a sharp edge between green and red stays sharp.
  const std::string svg = read_file(test_pictures::path("pattern.svg"));
  const Read r = read_bytes(std::vector<uint8_t>(svg.begin(), svg.end()), placed(FitMode::COVER));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(rgba_at(r.image, 100, 198), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(rgba_at(r.image, 100, 201), (std::vector<int>{255, 0, 0, 255}));
}

TEST(ReadPicture, RefusesWhatIsNotAWholePictureOnTheList) {
  ASSERT_FALSE(test_pictures::folder().empty());
  std::vector<uint8_t> text(300, 'x');
  std::vector<uint8_t> gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0};
  std::vector<uint8_t> pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
  auto bmp_flood = [](int32_t height) {
    bmp_builder::Bmp b;  // 32 bits: not corvane's, so its header goes to the other reader
    b.width = 30000;
    b.height = height;
    b.bit_count = 32;
    b.truncate = 200;
    return bmp_builder::build(b);
  };
  std::vector<uint8_t> wide_bmp = bmp_builder::build([] {
    bmp_builder::Bmp b;  // 24 bits: corvane's loader reads it
    b.width = 70000;
    b.height = 1;
    b.pixel = [](int, int c) { return static_cast<uint32_t>(c); };
    return b;
  }());
  // A RIFF file that is no WebP: a WAV file's header.
  const std::string wav_text = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0", 24) +
                               std::string(20, '\0');
  const std::vector<uint8_t> wav(wav_text.begin(), wav_text.end());
  const std::string xxe_text =
      "<!DOCTYPE svg [<!ENTITY name SYSTEM \"/etc/hostname\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><text>&name;</text></svg>";
  const std::vector<uint8_t> xxe(xxe_text.begin(), xxe_text.end());
  const std::string public_text =
      "<!DOCTYPE svg [<!ENTITY name PUBLIC \"-//x//EN\" \"/etc/hostname\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><text>&name;</text></svg>";
  const std::vector<uint8_t> public_entity(public_text.begin(), public_text.end());
  const std::string not_listed = "not a picture in a format read here";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    std::string reason;  // what the reason begins with; "" for any
  } cases[] = {
      {"empty", {}, PICTURE_ERR_UNREADABLE, "the file is empty"},
      {"text", text, PICTURE_ERR_UNREADABLE, not_listed},
      {"gzip", gzip, PICTURE_ERR_UNREADABLE, not_listed},
      {"PDF", pdf, PICTURE_ERR_UNREADABLE, not_listed},
      {"RIFF that is no WebP (WAV)", wav, PICTURE_ERR_UNREADABLE, not_listed},
      {"PNG cut in its pixels", test_pictures::cut(test_pictures::file("pattern.png"), 60),
       PICTURE_ERR_UNREADABLE, ""},
      {"PNG cut in its header", test_pictures::cut(test_pictures::file("pattern.png"), 20),
       PICTURE_ERR_UNREADABLE, ""},
      {"JPEG cut short", test_pictures::cut(test_pictures::file("pattern-o6.jpg"), 400),
       PICTURE_ERR_UNREADABLE, ""},
      {"WebP cut short", test_pictures::cut(test_pictures::file("pattern.webp"), 40),
       PICTURE_ERR_UNREADABLE, ""},
      {"GIF cut short", test_pictures::cut(test_pictures::file("pattern.gif"), 100),
       PICTURE_ERR_UNREADABLE, ""},
      {"TIFF cut short", test_pictures::cut(test_pictures::file("pattern.tif"), 1000),
       PICTURE_ERR_UNREADABLE, ""},
      {"32-bit BMP cut short", test_pictures::cut(test_pictures::file("transparent-32.bmp"), 2000),
       PICTURE_ERR_UNREADABLE, ""},
      {"SVG that draws another file", test_pictures::file("outside.svg"), PICTURE_ERR_UNREADABLE, ""},
      {"SVG with an external entity", xxe, PICTURE_ERR_UNREADABLE, ""},
      {"SVG with a PUBLIC external entity", public_entity, PICTURE_ERR_UNREADABLE, ""},
      {"PNG of 20000 x 20000", test_pictures::png_header(20000, 20000), PICTURE_ERR_TOO_LARGE, ""},
      {"PNG of 65536 x 1", test_pictures::png_header(65536, 1), PICTURE_ERR_TOO_LARGE, ""},
      {"BMP of 30000 x 20000", bmp_flood(20000), PICTURE_ERR_TOO_LARGE, ""},
      {"BMP of 30000 x 20000, top row first", bmp_flood(-20000), PICTURE_ERR_TOO_LARGE, ""},
      {"BMP that corvane reads, of 70000 x 1", wide_bmp, PICTURE_ERR_TOO_LARGE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = read_bytes(c.bytes);
    EXPECT_EQ(r.status, c.status) << r.reason;
    EXPECT_FALSE(r.image.pixels);
    if (c.status == PICTURE_ERR_UNREADABLE) {
      EXPECT_FALSE(r.reason.empty());
      if (std::string(c.name).rfind("SVG", 0) == 0) {
        EXPECT_NE(r.reason.find("refers to something outside"), std::string::npos) << r.reason;
      }
      EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << r.reason;
      EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
    }
  }
  // The bound itself is allowed: 10000 x 10000 is read as far as its header.
  const Read at_bound = read_bytes(test_pictures::png_header(10000, 10000));
  EXPECT_EQ(at_bound.status, PICTURE_ERR_UNREADABLE) << "its pixels are missing";
}

TEST(SvgOutsideReference, FindsEveryWayOut) {
  for (const SvgReferenceCase& c : SVG_REFERENCE_CASES) {
    SCOPED_TRACE(c.svg);
    std::string what = "untouched";
    const std::string svg = c.svg;
    const int found =
        svg_outside_reference(reinterpret_cast<const uint8_t*>(svg.data()), svg.size(), &what);
    EXPECT_EQ(found, c.what != nullptr ? 1 : 0);
    EXPECT_EQ(what, c.what != nullptr ? std::string(c.what).substr(0, what.size()) : "untouched");
    if (c.what != nullptr) {
      EXPECT_EQ(what.rfind(c.what, 0), 0u) << what;
    }
  }
}

}  // namespace
