// SPDX-License-Identifier: MIT
// The field readers and the two header readers.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "bitmap/headers.h"
#include "stream_source.h"
#include "support/bmp_builder.h"

namespace {

using bmp_builder::Bmp;

// One little-endian field read from `available` bytes of 0x81 0x92 0xA3 0xB4:
// the value when all bytes are there, else -1 with the destination unchanged.
struct FieldCase {
  int width;        // 1, 2 or 4 bytes
  size_t available;
  int status;
  uint32_t value;   // expected destination afterwards
};

constexpr uint32_t UNTOUCHED = 0x5A5A5A5A;

const FieldCase FIELD_CASES[] = {
    {1, 0, -1, UNTOUCHED},  {1, 1, 0, 0x81},
    {2, 0, -1, UNTOUCHED},  {2, 1, -1, UNTOUCHED}, {2, 2, 0, 0x9281},
    {4, 0, -1, UNTOUCHED},  {4, 1, -1, UNTOUCHED}, {4, 2, -1, UNTOUCHED},
    {4, 3, -1, UNTOUCHED},  {4, 4, 0, 0xB4A39281},
};

uint32_t mask(int width) { return width == 4 ? 0xFFFFFFFFu : (1u << 8 * width) - 1; }

// Reads a field of `width` bytes into a destination of that width, which
// starts as *value cut to it; *value is the destination afterwards.
int read_field(ByteStream& in, int width, uint32_t* value) {
  if (width == 1) {
    uint8_t v = static_cast<uint8_t>(*value);
    int rc = read_u8(in, &v);
    *value = v;
    return rc;
  }
  if (width == 2) {
    uint16_t v = static_cast<uint16_t>(*value);
    int rc = read_u16le(in, &v);
    *value = v;
    return rc;
  }
  return read_u32le(in, value);
}

TEST(FieldReaders, LittleEndianAndEndMidField) {
  const std::vector<uint8_t> data = {0x81, 0x92, 0xA3, 0xB4};
  for (Path path : BOTH_PATHS) {
    for (const FieldCase& c : FIELD_CASES) {
      SCOPED_TRACE(testing::Message() << path_name(path) << " u" << 8 * c.width << " with "
                                      << c.available << " bytes");
      StreamSource src(std::vector<uint8_t>(data.begin(), data.begin() + c.available), path);
      uint32_t value = UNTOUCHED;
      EXPECT_EQ(read_field(src.stream(), c.width, &value), c.status);
      EXPECT_EQ(value, c.value & mask(c.width));
      // The end persists: a further read of each width reports it too.
      if (c.status != 0 || c.available == data.size()) {
        for (int w : {1, 2, 4}) {
          uint32_t again = UNTOUCHED;
          EXPECT_EQ(read_field(src.stream(), w, &again), -1);
          EXPECT_EQ(again, UNTOUCHED & mask(w));
        }
      }
    }
  }
}

TEST(FieldReaders, ConsecutiveFieldsAndTopBits) {
  const std::vector<uint8_t> data = {0xFF, 0x00, 0x80, 0x01, 0x02, 0x03, 0xFE};
  StreamSource src(data, Path::Memory);
  uint16_t a = 0;
  uint32_t b = 0;
  uint8_t c = 0;
  ASSERT_EQ(read_u16le(src.stream(), &a), 0);
  ASSERT_EQ(read_u32le(src.stream(), &b), 0);
  ASSERT_EQ(read_u8(src.stream(), &c), 0);
  EXPECT_EQ(a, 0x00FF);
  EXPECT_EQ(b, 0x03020180u);
  EXPECT_EQ(c, 0xFE);
  EXPECT_EQ(src.stream().tell(), 7u);
}

TEST(FileHeader, FieldsInOrder) {
  const std::vector<uint8_t> data = {'B', 'M', 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                     0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD};
  StreamSource src(data, Path::Memory);
  BitmapFileHeader h;
  ASSERT_EQ(read_file_header(src.stream(), &h), 0);
  EXPECT_EQ(h.type, 0x4D42);
  EXPECT_EQ(h.file_size, 0x44332211u);
  EXPECT_EQ(h.reserved1, 0x6655);
  EXPECT_EQ(h.reserved2, 0x8877);
  EXPECT_EQ(h.pixel_offset, 0xCCBBAA99u);
  EXPECT_EQ(src.stream().tell(), 14u);
  for (size_t cut = 0; cut < 14; ++cut) {
    SCOPED_TRACE(testing::Message() << "file header cut to " << cut << " bytes");
    StreamSource short_src(std::vector<uint8_t>(data.begin(), data.begin() + cut), Path::Memory);
    BitmapFileHeader s;
    EXPECT_EQ(read_file_header(short_src.stream(), &s), -1);
  }
}

// read_info_header's forms and read lengths. The info header holds a
// distinct value in every field of its layout (the full 12-byte core layout
// or the full 64-byte long one, plus the tail of a longer header), followed
// by a marker byte, so the fields read and the stopping point both show.
struct InfoCase {
  uint32_t header_size;
  uint64_t end;     // file offset after read_info_header
  int fields_read;  // of the 19, in order, header_size included
};

const InfoCase INFO_CASES[] = {
    {0, 20, 2},    // core: header_size and a 16-bit width, 6 bytes
    {6, 20, 2},
    {7, 22, 3},    // core: through height
    {12, 26, 5},   // OS/2 1.x core header
    {13, 28, 4},   // long: through planes, 14 bytes; bit_count stays 0
    {16, 30, 5},   // shortest OS/2 2.x header
    {40, 54, 11},  // Windows info header: through colors_important
    {41, 56, 12},  // through units
    {64, 78, 19},  // full OS/2 2.x header
    {108, 122, 19},
    {124, 138, 19},
    {200, 214, 19},
};

constexpr uint8_t MARKER = 0xC3;

Bmp distinct_fields(uint32_t header_size) {
  Bmp b;
  b.header_size = header_size;
  b.width = 0x21222324;
  b.height = 0x31323334;
  b.planes = 0x4142;
  b.bit_count = 0x4344;
  b.compression = 0x51525354;
  b.image_size = 0x55565758;
  b.x_resolution = 0x61626364;
  b.y_resolution = 0x65666768;
  b.colors_used = 0x71727374;
  b.colors_important = 0x75767778;
  b.units = 0x8182;
  b.reserved = 0x8384;
  b.recording = 0x8586;
  b.rendering = 0x8788;
  b.size1 = 0x91929394;
  b.size2 = 0x95969798;
  b.color_encoding = 0xA1A2A3A4;
  b.identifier = 0xA5A6A7A8;
  b.header_tail.assign(header_size > 64 ? header_size - 64 : 0, 0xEE);
  b.info_bytes = bmp_builder::is_core(header_size) ? 12 : header_size > 64 ? header_size : 64;
  b.table = {{MARKER, MARKER, MARKER}};
  return b;
}

// The record's 19 fields as wide integers, in layout order.
std::vector<uint64_t> fields_of(const BitmapInfoHeader& h) {
  return {h.header_size,    static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height),
          h.planes,         h.bit_count,    h.compression,  h.image_size,
          h.x_resolution,   h.y_resolution, h.colors_used,  h.colors_important,
          h.units,          h.reserved,     h.recording,    h.rendering,
          h.size1,          h.size2,        h.color_encoding, h.identifier};
}

TEST(InfoHeader, FormsAndReadLengths) {
  for (const InfoCase& c : INFO_CASES) {
    SCOPED_TRACE(testing::Message() << "header_size " << c.header_size);
    Bmp b = distinct_fields(c.header_size);
    StreamSource src(bmp_builder::build(b), Path::Memory);
    BitmapFileHeader fh;
    BitmapInfoHeader h;
    h.planes = 0x1234;  // every field is set to 0 first
    ASSERT_EQ(read_file_header(src.stream(), &fh), 0);
    ASSERT_EQ(read_info_header(src.stream(), &h), 0);
    EXPECT_EQ(src.stream().tell(), c.end);

    BitmapInfoHeader all;  // what the file holds in each field, in this form
    all.header_size = c.header_size;
    const bool core = c.header_size <= 12;
    all.width = core ? 0x2324 : b.width;
    all.height = core ? 0x3334 : b.height;
    all.planes = b.planes;
    all.bit_count = b.bit_count;
    all.compression = b.compression;
    all.image_size = b.image_size;
    all.x_resolution = b.x_resolution;
    all.y_resolution = b.y_resolution;
    all.colors_used = b.colors_used;
    all.colors_important = b.colors_important;
    all.units = b.units;
    all.reserved = b.reserved;
    all.recording = b.recording;
    all.rendering = b.rendering;
    all.size1 = b.size1;
    all.size2 = b.size2;
    all.color_encoding = b.color_encoding;
    all.identifier = b.identifier;
    const std::vector<uint64_t> got = fields_of(h), file = fields_of(all);
    for (int i = 0; i < 19; ++i) {
      SCOPED_TRACE(testing::Message() << "field " << i);
      EXPECT_EQ(got[i], i < c.fields_read ? file[i] : 0u);
    }
    if (c.header_size == 12 || c.header_size >= 64) {  // nothing left between header and table
      uint8_t next = 0;
      EXPECT_EQ(read_u8(src.stream(), &next), 0);
      EXPECT_EQ(next, MARKER);
    }
  }
}

TEST(InfoHeader, CoreDimensionsAreUnsigned) {
  Bmp b;
  b.header_size = 12;
  b.width = 65535;
  b.height = 65535;
  StreamSource src(bmp_builder::build(b), Path::Memory);
  BitmapFileHeader fh;
  BitmapInfoHeader h;
  ASSERT_EQ(read_file_header(src.stream(), &fh), 0);
  ASSERT_EQ(read_info_header(src.stream(), &h), 0);
  EXPECT_EQ(h.width, 65535);
  EXPECT_EQ(h.height, 65535);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bit_count, 24);
}

TEST(InfoHeader, EndInsideFieldOrSkip) {
  struct Case {
    const char* name;
    uint32_t header_size;
    size_t file_length;
    int status;
  } cases[] = {
      {"ends directly after the file header", 40, 14, -1},
      {"ends inside header_size", 40, 16, -1},
      {"ends after the first byte of planes", 40, 14 + 13, -1},
      {"ends inside the core height", 12, 14 + 7, -1},
      {"ends inside identifier", 64, 14 + 62, -1},
      {"200-byte header ends inside the 136 skipped bytes", 200, 14 + 64 + 50, 0},
      {"200-byte header ends right after its first 64 bytes", 200, 14 + 64, 0},
      {"124-byte header ends inside the skipped bytes", 124, 14 + 100, 0},
  };
  for (Path path : BOTH_PATHS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": " << c.name);
      Bmp b = distinct_fields(c.header_size);
      b.truncate = c.file_length;
      StreamSource src(bmp_builder::build(b), path);
      BitmapFileHeader fh;
      BitmapInfoHeader h;
      ASSERT_EQ(read_file_header(src.stream(), &fh), 0);
      EXPECT_EQ(read_info_header(src.stream(), &h), c.status);
      if (c.file_length == 14 + 13) {  // the cut-short field keeps its 0
        EXPECT_EQ(h.planes, 0);
        EXPECT_EQ(h.bit_count, 0);
      }
      if (c.status == 0) {
        EXPECT_EQ(src.stream().tell(), 14u + c.header_size);
        uint8_t next = 0x42;
        EXPECT_EQ(read_u8(src.stream(), &next), -1);  // the next read reports the end
        EXPECT_EQ(next, 0x42);
      }
    }
  }
}

}  // namespace
