// SPDX-License-Identifier: MIT
// The file-descriptor path end to end: images larger than the stream's
// buffer, seeks of nearly 4 GiB, and a stream that cannot seek.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "bitmap/headers.h"
#include "stream_source.h"
#include "support/bmp_builder.h"

namespace {

using bmp_builder::Bmp;

// 800 x 600, the size the driver wants: 1,440,000 bytes of rows, many
// buffer refills, then the seek back behind the headers.
TEST(FdStream, FullSizeImage) {
  for (Path path : BOTH_PATHS) {
    for (int32_t height : {600, -600}) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": 800 x " << height);
      Bmp b;
      b.width = 800;
      b.height = height;
      b.pixel = [](int r, int c) {
        return static_cast<uint32_t>((r * 7 + c) & 0xFF) << 16 | static_cast<uint32_t>(r & 0xFF) << 8 |
               static_cast<uint32_t>(c * 3 & 0xFF);
      };
      b.pixel_offset = 54 + 70000;  // past the first buffer's worth
      const std::vector<uint8_t> file = bmp_builder::build(b);
      ASSERT_EQ(file.size(), 54u + 70000 + 1440000);
      StreamSource src(file, path);
      DecodedImage img;
      ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
      EXPECT_EQ(img.width, 800);
      EXPECT_EQ(img.height, 600);
      EXPECT_TRUE(image_bytes(img) == bmp_builder::expected_pixels(b));
      EXPECT_EQ(src.stream().tell(), 54u);
      uint8_t next = 0;
      EXPECT_EQ(read_u8(src.stream(), &next), 0);  // the gap byte at 54
      EXPECT_EQ(next, b.gap_byte);
    }
  }
}

// An info header that declares nearly 4 GiB: its tail is skipped by one
// relative seek far past the end, which succeeds; the 24-bit rows are then
// found through pixel_offset, and the stream is left at 14 + header_size.
TEST(FdStream, SkipOfNearlyFourGiB) {
  for (Path path : BOTH_PATHS) {
    for (uint32_t header_size : {0xFFFFFFFFu, 0xFFFFFF00u, 0x80000001u}) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ": header_size " << header_size);
      Bmp b;
      b.width = 2;
      b.height = 2;
      b.header_size = header_size;
      b.info_bytes = 64;  // only the first 64 bytes exist
      b.pixel = bmp_builder::asymmetric_rgb;
      const std::vector<uint8_t> file = bmp_builder::build(b);
      {
        StreamSource src(file, path);
        BitmapFileHeader fh;
        BitmapInfoHeader h;
        ASSERT_EQ(read_file_header(src.stream(), &fh), 0);
        ASSERT_EQ(read_info_header(src.stream(), &h), 0);
        EXPECT_EQ(src.stream().tell(), uint64_t{14} + header_size);
        EXPECT_EQ(h.header_size, header_size);
        EXPECT_EQ(h.width, 2);
        uint8_t next = 0x42;
        EXPECT_EQ(read_u8(src.stream(), &next), -1);
        EXPECT_EQ(next, 0x42);
      }
      {
        StreamSource src(file, path);
        DecodedImage img;
        ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
        EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
        EXPECT_EQ(src.stream().tell(), uint64_t{14} + header_size);
      }
      {  // an indexed image's table would lie behind the skipped bytes
        Bmp i = b;
        i.bit_count = 8;
        i.pixel = nullptr;
        i.pixel_data.assign(8, 0);
        StreamSource src(bmp_builder::build(i), path);
        Sentinel s;
        EXPECT_EQ(load_bitmap(src.stream(), &s.image), BMP_ERR_READ);
        s.expect_untouched();
      }
    }
  }
}

// The end of a file stream persists: a file that grows after the end was
// reported still reads as ended, so a field cut short at any byte stays cut.
TEST(FdStream, EndPersistsWhenTheFileGrows) {
  TempDir dir;
  const std::string name = dir.file("grows");
  write_file(name, std::string("\x01"));
  int wfd = open(name.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(wfd, 0);
  int rfd = open(name.c_str(), O_RDONLY);
  ASSERT_GE(rfd, 0);
  {
    ByteSource file(rfd);
    ByteStream in(file);
    uint8_t byte = 0;
    ASSERT_EQ(read_u8(in, &byte), 0);
    uint16_t half = 0x5A5A;
    EXPECT_EQ(read_u16le(in, &half), -1);
    ASSERT_EQ(write(wfd, "\x02\x03\x04\x05\x06", 5), 5);
    EXPECT_EQ(read_u8(in, &byte), -1);
    uint32_t word = 0x5A5A5A5A;
    EXPECT_EQ(read_u32le(in, &word), -1);
    EXPECT_EQ(half, 0x5A5A);
    EXPECT_EQ(word, 0x5A5A5A5Au);
  }
  close(rfd);
  close(wfd);
}

// A pipe cannot seek: the seek to pixel_offset fails, and so does the load.
TEST(FdStream, PipeCannotSeek) {
  Bmp b;
  b.width = 2;
  b.height = 2;
  b.pixel = bmp_builder::asymmetric_rgb;
  const std::vector<uint8_t> file = bmp_builder::build(b);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
  close(fds[1]);
  {
    ByteSource source(fds[0]);
    ByteStream in(source);
    Sentinel s;
    EXPECT_EQ(load_bitmap(in, &s.image), BMP_ERR_READ);
    s.expect_untouched();
  }
  close(fds[0]);
}

}  // namespace
