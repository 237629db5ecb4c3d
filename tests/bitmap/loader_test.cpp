// SPDX-License-Identifier: MIT
// load_bitmap's status codes and their order, truncation, the seek
// to pixel_offset and back, orientation, and 24-bit rows.
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "stream_source.h"
#include "support/bmp_builder.h"

namespace {

using bmp_builder::Bmp;

// A sound 24-bit file of 3 x 2 pixels with a 40-byte info header.
Bmp base24() {
  Bmp b;
  b.width = 3;
  b.height = 2;
  b.pixel = bmp_builder::asymmetric_rgb;
  return b;
}

// The same picture as an 8-bit indexed file.
Bmp base8() {
  Bmp b = base24();
  b.bit_count = 8;
  b.table = bmp_builder::distinct_table(256);
  b.pixel = bmp_builder::scattered(256);
  return b;
}

struct StatusCase {
  const char* name;
  std::function<void(Bmp&)> change;
  int status;
};

const StatusCase STATUS_CASES[] = {
    // Signature.
    {"BM", [](Bmp&) {}, 0},
    {"CI", [](Bmp& b) { b.type = bmp_builder::SIG_CI; }, 0},
    {"CP", [](Bmp& b) { b.type = bmp_builder::SIG_CP; }, 0},
    {"BA", [](Bmp& b) { b.type = 'B' | 'A' << 8; }, BMP_ERR_SIGNATURE},
    {"IC", [](Bmp& b) { b.type = 'I' | 'C' << 8; }, BMP_ERR_SIGNATURE},
    {"PT", [](Bmp& b) { b.type = 'P' | 'T' << 8; }, BMP_ERR_SIGNATURE},
    {"MB (BM byte-swapped)", [](Bmp& b) { b.type = 'M' | 'B' << 8; }, BMP_ERR_SIGNATURE},
    {"signature 0", [](Bmp& b) { b.type = 0; }, BMP_ERR_SIGNATURE},
    // Depth and planes.
    {"bit_count 48", [](Bmp& b) { b.bit_count = 48; }, BMP_ERR_HEADER},
    {"bit_count 33", [](Bmp& b) { b.bit_count = 33; }, BMP_ERR_HEADER},
    {"1 plane of 32 bits", [](Bmp& b) { b.bit_count = 32; }, BMP_ERR_FORMAT},
    {"2 planes of 24 bits", [](Bmp& b) { b.planes = 2; }, BMP_ERR_HEADER},
    {"2 planes of 8 bits", [](Bmp& b) { b.planes = 2; b.bit_count = 8; }, BMP_ERR_FORMAT},
    {"4 planes of 8 bits", [](Bmp& b) { b.planes = 4; b.bit_count = 8; }, BMP_ERR_FORMAT},
    {"2 planes of 0x8000 bits (depth 65536)",
     [](Bmp& b) { b.planes = 2; b.bit_count = 0x8000; }, BMP_ERR_HEADER},
    {"65535 planes of 65535 bits",
     [](Bmp& b) { b.planes = 0xFFFF; b.bit_count = 0xFFFF; }, BMP_ERR_HEADER},
    {"bit_count 0", [](Bmp& b) { b.bit_count = 0; }, BMP_ERR_FORMAT},
    {"bit_count 2", [](Bmp& b) { b.bit_count = 2; }, BMP_ERR_FORMAT},
    {"bit_count 15", [](Bmp& b) { b.bit_count = 15; }, BMP_ERR_FORMAT},
    {"bit_count 16, no colour table",
     [](Bmp& b) { b.bit_count = 16; b.pixel = bmp_builder::asymmetric_rgb555; }, 0},
    {"bit_count 16, core header",
     [](Bmp& b) { b.header_size = 12; b.bit_count = 16; b.pixel = bmp_builder::asymmetric_rgb555; }, 0},
    {"bit_count 16, compression 3 (bit-field masks)",
     [](Bmp& b) { b.bit_count = 16; b.compression = 3; b.pixel = bmp_builder::asymmetric_rgb555; },
     BMP_ERR_FORMAT},
    // Compression.
    {"compression 1", [](Bmp& b) { b.compression = 1; }, BMP_ERR_FORMAT},
    {"compression 2", [](Bmp& b) { b.compression = 2; }, BMP_ERR_FORMAT},
    {"compression 3", [](Bmp& b) { b.compression = 3; }, BMP_ERR_FORMAT},
    {"compression 4", [](Bmp& b) { b.compression = 4; }, BMP_ERR_FORMAT},
    {"compression 5", [](Bmp& b) { b.compression = 5; }, BMP_ERR_HEADER},
    {"compression 0xFFFFFFFF", [](Bmp& b) { b.compression = 0xFFFFFFFF; }, BMP_ERR_HEADER},
    // recording and color_encoding: tested in headers of 64 bytes or fewer
    // that reach them (longer than 44 / 56 bytes). In a longer header the
    // same bytes are the Windows header's colour masks and colour space.
    {"recording 1", [](Bmp& b) { b.header_size = 64; b.recording = 1; }, BMP_ERR_HEADER},
    {"color_encoding 1", [](Bmp& b) { b.header_size = 64; b.color_encoding = 1; }, BMP_ERR_HEADER},
    {"header_size 46, recording 1", [](Bmp& b) { b.header_size = 46; b.recording = 1; },
     BMP_ERR_HEADER},
    {"recording set but beyond a 40-byte header",
     [](Bmp& b) { b.recording = 1; b.color_encoding = 1; }, 0},
    {"header_size 65, recording and color_encoding 1",
     [](Bmp& b) { b.header_size = 65; b.recording = 1; b.color_encoding = 1; }, 0},
    {"v4 header, colour-space type 'sRGB'",
     [](Bmp& b) { b.header_size = 108; b.color_encoding = 0x73524742; }, 0},
    {"v5 header, green-mask low half nonzero",
     [](Bmp& b) { b.header_size = 124; b.recording = 0xFF00; }, 0},
    {"v5 header, X8R8G8B8 masks and 'sRGB'", [](Bmp& b) {
       b.header_size = 124;
       b.reserved = 0x00FF;            // bytes 40-43: red mask 0x00FF0000
       b.recording = 0xFF00;           // bytes 44-47: green mask 0x0000FF00
       b.size1 = 0xFF;                 // bytes 48-51: blue mask
       b.color_encoding = 0x73524742;  // bytes 56-59: colour space "sRGB"
     }, 0},
    {"v5 header, both zero, tail set",
     [](Bmp& b) { b.header_size = 124; b.header_tail.assign(60, 0x99); }, 0},
    // Dimensions.
    {"width 0", [](Bmp& b) { b.width = 0; }, BMP_ERR_HEADER},
    {"width -1", [](Bmp& b) { b.width = -1; }, BMP_ERR_HEADER},
    {"width INT32_MIN", [](Bmp& b) { b.width = INT32_MIN; }, BMP_ERR_HEADER},
    {"height 0", [](Bmp& b) { b.height = 0; }, BMP_ERR_HEADER},
    {"height -2", [](Bmp& b) { b.height = -2; }, 0},
    // Project decision: no positive counterpart, refused as a header value.
    {"height INT32_MIN", [](Bmp& b) { b.height = INT32_MIN; b.pixel = nullptr; }, BMP_ERR_HEADER},
    // Header forms of a 24-bit file.
    {"header_size 0 (height not read, 0)", [](Bmp& b) { b.header_size = 0; }, BMP_ERR_HEADER},
    {"header_size 6", [](Bmp& b) { b.header_size = 6; }, BMP_ERR_HEADER},
    {"header_size 12", [](Bmp& b) { b.header_size = 12; }, 0},
    {"header_size 13 (bit_count not read, 0)", [](Bmp& b) { b.header_size = 13; }, BMP_ERR_FORMAT},
    {"header_size 16", [](Bmp& b) { b.header_size = 16; }, 0},
    {"header_size 64", [](Bmp& b) { b.header_size = 64; }, 0},
    {"header_size 108", [](Bmp& b) { b.header_size = 108; }, 0},
    {"header_size 200", [](Bmp& b) { b.header_size = 200; b.header_tail.assign(136, 0xFF); }, 0},
    // When several tests fail, the earliest decides.
    {"bad signature and depth 48", [](Bmp& b) { b.type = 0; b.bit_count = 48; }, BMP_ERR_SIGNATURE},
    {"bad signature, file ends after the file header",
     [](Bmp& b) { b.type = 0; b.truncate = 14; }, BMP_ERR_SIGNATURE},
    {"compression 1 and width 0", [](Bmp& b) { b.compression = 1; b.width = 0; }, BMP_ERR_HEADER},
    {"2 planes of 8 bits and compression 1",
     [](Bmp& b) { b.planes = 2; b.bit_count = 8; b.compression = 1; }, BMP_ERR_FORMAT},
    {"compression 5 and 2 planes of 8 bits",
     [](Bmp& b) { b.compression = 5; b.planes = 2; b.bit_count = 8; }, BMP_ERR_HEADER},
    {"recording 1 and bit_count 2",
     [](Bmp& b) { b.header_size = 64; b.recording = 1; b.bit_count = 2; }, BMP_ERR_HEADER},
    {"height 0 and compression 3", [](Bmp& b) { b.height = 0; b.compression = 3; }, BMP_ERR_HEADER},
    {"width -5 and bit_count 32", [](Bmp& b) { b.width = -5; b.bit_count = 32; }, BMP_ERR_HEADER},
    {"depth 48, no pixel data", [](Bmp& b) { b.bit_count = 48; b.pixel = nullptr; }, BMP_ERR_HEADER},
    {"compression 1 at 8 bits, file ends after the info header",
     [](Bmp& b) { b.bit_count = 8; b.compression = 1; b.pixel = nullptr; }, BMP_ERR_FORMAT},
    {"bit_count 8 with no table: file ends in the table",
     [](Bmp& b) { b.bit_count = 8; b.pixel = nullptr; }, BMP_ERR_READ},
    // Reading.
    {"empty file", [](Bmp& b) { b.truncate = 0; }, BMP_ERR_READ},
    {"no pixel data", [](Bmp& b) { b.pixel = nullptr; }, BMP_ERR_READ},
    {"pixel_offset past the end", [](Bmp& b) { b.pixel = nullptr; b.pixel_offset = 1000; }, BMP_ERR_READ},
    {"pixel_offset 0xFFFFFFFF", [](Bmp& b) { b.pixel = nullptr; b.pixel_offset = 0xFFFFFFFF; },
     BMP_ERR_READ},
};

TEST(LoadBitmap, StatusCodesInOrder) {
  for (Path path : BOTH_PATHS) {
    for (const StatusCase& c : STATUS_CASES) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = base24();
      c.change(b);
      StreamSource src(bmp_builder::build(b), path);
      DecodedImage img;
      if (!load_expecting(src, c.status, &img)) continue;
      EXPECT_EQ(img.width, 3);
      EXPECT_EQ(img.height, 2);
      EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
    }
  }
}

// Every signature but the three is refused, and before the info header is read.
TEST(LoadBitmap, EveryOtherSignatureRefused) {
  Bmp b = base24();
  std::vector<uint8_t> file = bmp_builder::build(b);
  file.resize(14);
  int accepted = 0;
  for (uint32_t type = 0; type <= 0xFFFF; ++type) {
    file[0] = static_cast<uint8_t>(type);
    file[1] = static_cast<uint8_t>(type >> 8);
    ByteStream in(file.data(), file.size());
    DecodedImage img;
    const int rc = load_bitmap(in, &img);
    if (rc != BMP_ERR_SIGNATURE) {
      ++accepted;
      EXPECT_TRUE(type == bmp_builder::SIG_BM || type == bmp_builder::SIG_CI ||
                  type == bmp_builder::SIG_CP)
          << "type 0x" << std::hex << type << " gave " << std::dec << rc;
      EXPECT_EQ(rc, BMP_ERR_READ);  // accepted, then the info header is missing
    }
  }
  EXPECT_EQ(accepted, 3);
}

// Every cut of a file from 0 bytes to its last pixel byte fails with
// BMP_ERR_READ and leaves the destination untouched; a file whose last row
// lacks only its pad loads.
struct TruncationCase {
  const char* name;
  std::function<Bmp()> make;
};

const TruncationCase TRUNCATION_CASES[] = {
    {"24-bit, 40-byte header", base24},
    {"24-bit, core header", [] { Bmp b = base24(); b.header_size = 12; return b; }},
    {"24-bit, 16-byte header", [] { Bmp b = base24(); b.header_size = 16; return b; }},
    {"24-bit, 124-byte header", [] { Bmp b = base24(); b.header_size = 124; return b; }},
    {"24-bit, width 1 (1 pad byte)", [] { Bmp b = base24(); b.width = 1; return b; }},
    {"24-bit, top-down", [] { Bmp b = base24(); b.height = -2; return b; }},
    {"16-bit, 40-byte header, width 3 (2 pad bytes)", [] {
       Bmp b = base24();
       b.bit_count = 16;
       b.pixel = bmp_builder::asymmetric_rgb555;
       return b;
     }},
    {"16-bit, 124-byte header, top-down, width 2", [] {
       Bmp b = base24();
       b.header_size = 124;
       b.bit_count = 16;
       b.width = 2;
       b.height = -3;
       b.pixel = bmp_builder::asymmetric_rgb555;
       return b;
     }},
    {"8-bit, 40-byte header", base8},
    {"4-bit, core header, width 5", [] {
       Bmp b = base8();
       b.header_size = 12;
       b.bit_count = 4;
       b.width = 5;
       b.table = bmp_builder::distinct_table(16);
       b.pixel = bmp_builder::scattered(16);
       return b;
     }},
    {"1-bit, width 9", [] {
       Bmp b = base8();
       b.bit_count = 1;
       b.width = 9;
       b.table = bmp_builder::distinct_table(2);
       b.pixel = bmp_builder::scattered(2);
       return b;
     }},
};

TEST(LoadBitmap, TruncationAnywhereFails) {
  for (const TruncationCase& c : TRUNCATION_CASES) {
    const Bmp b = c.make();
    const std::vector<uint8_t> whole = bmp_builder::build(b);
    const int depth = b.bit_count * b.planes;
    const size_t last_pad = bmp_builder::pad_for(b.width, depth);
    const size_t last_pixel_end = whole.size() - last_pad;
    for (Path path : BOTH_PATHS) {
      // The fd path is slower to set up: cut it at every header and table
      // byte but only at a few row bytes.
      for (size_t cut = 0; cut <= whole.size(); ++cut) {
        if (path == Path::File && cut > 80 && cut + 4 < last_pixel_end && cut % 7 != 0) continue;
        SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name << ", cut to "
                                        << cut << " of " << whole.size() << " bytes");
        StreamSource src(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), path);
        Sentinel s;
        const int rc = load_bitmap(src.stream(), &s.image);
        if (cut < last_pixel_end) {
          EXPECT_EQ(rc, BMP_ERR_READ);
          s.expect_untouched();
        } else {
          EXPECT_EQ(rc, 0);
          EXPECT_EQ(image_bytes(s.image), bmp_builder::expected_pixels(b));
        }
      }
    }
  }
}

// The file's first stored row is the last row of a bottom-up image and the
// first of a top-down one. Literal bytes, not the builder's row order.
TEST(LoadBitmap, Orientation) {
  struct Case {
    int32_t height;
    uint32_t header_size;
    std::vector<uint8_t> expected;
  } cases[] = {
      {2, 40, {4, 5, 6, 1, 2, 3}},
      {-2, 40, {1, 2, 3, 4, 5, 6}},
      {2, 12, {4, 5, 6, 1, 2, 3}},
      {3, 40, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {-3, 40, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (Path path : BOTH_PATHS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": height " << c.height
                                      << ", header_size " << c.header_size);
      Bmp b;
      b.width = 1;
      b.height = c.height;
      b.header_size = c.header_size;
      b.pixel_data = {1, 2, 3, 0xAA, 4, 5, 6, 0xAA, 7, 8, 9, 0xAA};
      b.pixel_data.resize(4 * (c.height < 0 ? -c.height : c.height));
      StreamSource src(bmp_builder::build(b), path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(img.width, 1);
      EXPECT_EQ(img.height, c.height < 0 ? -c.height : c.height);
      EXPECT_EQ(image_bytes(img), c.expected);
    }
  }
}

// An asymmetric picture stored either way up decodes to the same image; a
// flip or mirror anywhere shows.
TEST(LoadBitmap, AsymmetricPictureBothOrders) {
  for (Path path : BOTH_PATHS) {
    for (int32_t width : {1, 4, 5}) {
      for (int32_t height : {1, 2, 3, 6}) {
        for (int sign : {1, -1}) {
          SCOPED_TRACE(testing::Message() << path_name(path) << ": " << width << " x "
                                          << sign * height);
          Bmp b = base24();
          b.width = width;
          b.height = sign * height;
          StreamSource src(bmp_builder::build(b), path);
          DecodedImage img;
          ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
          EXPECT_EQ(img.width, width);
          EXPECT_EQ(img.height, height);
          EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
        }
      }
    }
  }
}

TEST(LoadBitmap, PixelBytesStoredUnchanged) {
  Bmp b;
  b.pixel = [](int, int) { return 0x302010u; };
  const std::vector<uint8_t> file = bmp_builder::build(b);
  ASSERT_EQ(file[54], 0x10);  // the builder stores blue first
  StreamSource src(file, Path::Memory);
  DecodedImage img;
  ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
  EXPECT_EQ(image_bytes(img), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
}

// 24-bit rows of widths 1 to 5 carry 1, 2, 3, 0 and 1 pad bytes; the pad
// bytes are 0xAA and must not reach the image or shift the next row.
TEST(LoadBitmap, Pad24ForWidthsOneToFive) {
  const int PADS[] = {1, 2, 3, 0, 1};
  for (int32_t width = 1; width <= 5; ++width) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    Bmp b = base24();
    b.width = width;
    b.height = 3;
    const std::vector<uint8_t> file = bmp_builder::build(b);
    ASSERT_EQ(file.size(), 54u + 3 * (3 * width + PADS[width - 1]));  // the builder's pad
    StreamSource src(file, Path::Memory);
    DecodedImage img;
    ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
    EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
  }
}

// After a success the stream stands behind the headers and the colour table,
// whatever pixel_offset says.
TEST(LoadBitmap, PositionAfterSuccess) {
  struct Case {
    const char* name;
    std::function<void(Bmp&)> change;
    uint64_t position;
  } cases[] = {
      {"24-bit, 40-byte header", [](Bmp&) {}, 54},
      {"24-bit, pixel_offset 100", [](Bmp& b) { b.pixel_offset = 100; }, 54},
      {"24-bit, core header, pixel_offset 300", [](Bmp& b) { b.header_size = 12; b.pixel_offset = 300; },
       26},
      {"24-bit, 124-byte header", [](Bmp& b) { b.header_size = 124; }, 138},
      {"16-bit, pixel_offset 300: no table", [](Bmp& b) {
         b.bit_count = 16;
         b.pixel = bmp_builder::asymmetric_rgb555;
         b.pixel_offset = 300;
       }, 54},
      {"8-bit, 40-byte header", [](Bmp& b) {
         b.bit_count = 8;
         b.table = bmp_builder::distinct_table(256);
         b.pixel = bmp_builder::scattered(256);
         b.pixel_offset = 5000;
       }, 54 + 1024},
      {"1-bit, core header", [](Bmp& b) {
         b.header_size = 12;
         b.bit_count = 1;
         b.table = bmp_builder::distinct_table(2);
         b.pixel = bmp_builder::scattered(2);
       }, 26 + 6},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = base24();
      c.change(b);
      StreamSource src(bmp_builder::build(b), path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(src.stream().tell(), c.position);
      EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
    }
  }
}

// A file whose rows cannot fit in its size fails with BMP_ERR_READ, whether
// the loader sees it before allocating or at the first byte it lacks. A
// buffer larger than any object (3 x INT32_MAX^2 bytes exceeds PTRDIFF_MAX)
// cannot be allocated, and step 10 (allocation) comes before the reading:
// BMP_ERR_NOMEM_PIXELS.
TEST(LoadBitmap, RowsLargerThanTheFile) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    uint16_t bit_count;
    int status;
    bool short_table = false;
  } cases[] = {
      {"1000 x 1000 at 24 bits in 60 bytes", 1000, 1000, 24, BMP_ERR_READ},
      {"100000 x 100000 at 24 bits", 100000, 100000, 24, BMP_ERR_READ},
      {"100000 x -100000 at 24 bits (top-down)", 100000, -100000, 24, BMP_ERR_READ},
      {"INT32_MAX x 1 at 24 bits", INT32_MAX, 1, 24, BMP_ERR_READ},
      {"1 x INT32_MAX at 24 bits", 1, INT32_MAX, 24, BMP_ERR_READ},
      {"60000 x 60000 at 8 bits", 60000, 60000, 8, BMP_ERR_READ},
      {"65536 x -65536 at 1 bit", 65536, -65536, 1, BMP_ERR_READ},
      {"INT32_MAX x INT32_MAX at 24 bits", INT32_MAX, INT32_MAX, 24, BMP_ERR_NOMEM_PIXELS},
      {"INT32_MAX x -INT32_MAX at 1 bit", INT32_MAX, -INT32_MAX, 1, BMP_ERR_NOMEM_PIXELS},
      // The table is read (step 8) before the buffer is sized (step 10).
      {"INT32_MAX x INT32_MAX at 8 bits, file ends in the table", INT32_MAX, INT32_MAX, 8,
       BMP_ERR_READ, true},
  };
  for (Path path : BOTH_PATHS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = base24();
      b.width = c.width;
      b.height = c.height;
      b.bit_count = c.bit_count;
      if (c.bit_count < 24) b.table = bmp_builder::distinct_table(size_t{1} << c.bit_count);
      b.pixel = nullptr;
      b.pixel_data.assign(6, 0x11);  // a few bytes of a row, nothing like all of them
      if (c.short_table) {
        b.table.resize(10);
        b.pixel_data.clear();
      }
      StreamSource src(bmp_builder::build(b), path);
      Sentinel s;
      EXPECT_EQ(load_bitmap(src.stream(), &s.image), c.status);
      s.expect_untouched();
    }
  }
}

}  // namespace
