// SPDX-License-Identifier: MIT
// The size a file's first bytes declare, read before any decoder sees it,
// and only where the format puts it there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/signature.h"
#include "support/bmp_builder.h"
#include "support/test_pictures.h"

namespace {

// Checks two steps on the same leading bytes: picture_signature names the format, and
// picture_declared_size then looks for the width and height that format declares. Each case
// supplies a hand-made or built header, the expected format and whether a size can be found.
// Recognising a format and finding its size are separate results, so several cases expect the
// first without the second.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Signature, DeclaredSizesFromTheFirstBytes) {
  bmp_builder::Bmp top_down;
  top_down.width = 7;
  top_down.height = -5;
  // The copy keeps the width of 7 and changes the header and height. The negative height of
  // top_down, which marks rows stored from the top, must come back as 5.
  bmp_builder::Bmp os2 = top_down;
  os2.header_size = 12;
  os2.height = 6;
  // A JPEG's frame header behind an APP1 segment of 300 bytes.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x2E};
  // The segment's length 0x012E is 302: its own two bytes and the 300 added here. The reader has
  // to skip by that length to reach the frame header.
  jpeg.resize(jpeg.size() + 300, 0);
  // Height comes before width: 0x3000 is 12288 and 0x4000 is 16384. The case that drops the last 8
  // bytes keeps just the marker FF C2, so no size can be found.
  jpeg = join(jpeg, {0xFF, 0xC2, 0x00, 0x11, 0x08, 0x30, 0x00, 0x40, 0x00, 0x03});
  // Heads with zero bytes pass an explicit length, as a plain literal would end at the first zero.
  // The WebP kinds differ in how they count: 0x3FFF is 16383 when lossy, but 16384 when lossless,
  // where the size less one is stored.
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    PictureFormat format;
    bool found;
    int64_t width, height;
  } cases[] = {
      {"PNG", test_pictures::png_header(16384, 12289), PictureFormat::PNG, true, 16384, 12289},
      {"PNG without IHDR first", join(bytes("\x89PNG\r\n\x1a\n"), std::vector<uint8_t>(16, 0)),
       PictureFormat::PNG, false, 0, 0},
      {"GIF", bytes(std::string("GIF89a\x10\x27\x05\x00", 10)), PictureFormat::GIF, true, 10000, 5},
      {"WebP, lossy", join(bytes(std::string("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a", 26)),
                           {0xFF, 0x3F, 0x02, 0x00}),
       PictureFormat::WEBP, true, 16383, 2},
      {"WebP, lossless", join(bytes(std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21)),
                              {0xFF, 0x3F, 0x00, 0x00, 0}),
       PictureFormat::WEBP, true, 16384, 1},
      {"WebP, extended", join(bytes(std::string("RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0", 24)),
                              {0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00}),
       PictureFormat::WEBP, true, 65536, 2},
      {"JPEG, its frame behind metadata", jpeg, PictureFormat::JPEG, true, 16384, 12288},
      {"JPEG, its frame beyond the bytes", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 8),
       PictureFormat::JPEG, false, 0, 0},
      {"BMP, top row first", bmp_builder::build(top_down), PictureFormat::BMP, true, 7, 5},
      {"BMP, OS/2 header", bmp_builder::build(os2), PictureFormat::BMP, true, 7, 6},
      {"TIFF", bytes(std::string("II*\0\x08\0\0\0", 8)), PictureFormat::TIFF, false, 0, 0},
      {"SVG", bytes("<svg width='9' height='9'/>"), PictureFormat::SVG, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_signature(c.head.data(), c.head.size()), c.format);
    // The size is asked for with the expected format, so a wrong signature does not spoil this
    // second check.
    int64_t width = -1, height = -1;
    EXPECT_EQ(picture_declared_size(c.format, c.head.data(), c.head.size(), &width, &height), c.found);
    if (c.found) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
  }
}

}  // namespace
