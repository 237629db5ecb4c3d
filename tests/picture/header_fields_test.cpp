// SPDX-License-Identifier: MIT
// The fields the Windows reader reads from a picture file's own bytes before
// a decoder sees it: the declared size (the flood bound depends on it), a
// JPEG's end marker (a file cut short), a GIF's first frame, and the EXIF
// orientation (where the system's metadata reader gives none).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/header_fields.h"
#include "support/test_pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of the value in the byte order asked for; higher bits are dropped.
void put16(Bytes& b, uint32_t v, bool big_endian) {
  if (big_endian) {
    b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  } else {
    b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
}

void put32(Bytes& b, uint32_t v, bool big_endian) {
  // The halves must be ordered as well as the bytes inside them. 70000 is 00 01 11 70 in
  // big-endian and 70 11 01 00 in little-endian.
  put16(b, big_endian ? v >> 16 : v & 0xFFFF, big_endian);
  put16(b, big_endian ? v & 0xFFFF : v >> 16, big_endian);
}

// The types used here are TIFF's own numbers: 2 for ASCII, 3 for SHORT and 4 for LONG.
struct Entry {
  uint16_t tag, type;
  uint32_t value;
};

// A TIFF header and one IFD of entries of count 1 (SHORT values kept in
// the entry's first two bytes).
Bytes tiff(bool big_endian, const std::vector<Entry>& entries) {
  Bytes b = big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put16(b, 42, big_endian);
  // The directory starts at offset 8, right after this header. With its 2-byte count, the first
  // entry is at byte 10, and each entry takes 12 bytes.
  put32(b, 8, big_endian);
  put16(b, static_cast<uint32_t>(entries.size()), big_endian);
  for (const Entry& e : entries) {
    put16(b, e.tag, big_endian);
    put16(b, e.type, big_endian);
    put32(b, 1, big_endian);
    // A SHORT sits at the front of the 4-byte value field in either byte order. In big-endian, 9
    // is 00 09 00 00, which read as a LONG would be 589824, so a reader must heed the type.
    if (e.type == 3) {
      put16(b, e.value, big_endian);
      put16(b, 0, big_endian);
    } else {
      put32(b, e.value, big_endian);
    }
  }
  put32(b, 0, big_endian);  // no next IFD
  return b;
}

// A BigTIFF (little-endian) with ImageWidth and ImageLength as LONG8.
Bytes big_tiff(uint32_t width, uint32_t height) {
  // Version 43, offsets of 8 bytes, a reserved 0, then the 8-byte offset of the directory, 16,
  // which is where this header ends.
  Bytes b = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t count[8] = {2};
  b.insert(b.end(), count, count + 8);
  for (uint16_t tag : {256, 257}) {
    // A BigTIFF entry takes 20 bytes: tag, type 16 (LONG8), an 8-byte count and an 8-byte value.
    // The upper halves of the count and the value are written as 0.
    put16(b, tag, false);
    put16(b, 16, false);
    put32(b, 1, false);
    put32(b, 0, false);
    put32(b, tag == 256 ? width : height, false);
    put32(b, 0, false);
  }
  b.insert(b.end(), 8, 0);
  return b;
}

void segment(Bytes& b, uint8_t marker, const Bytes& body) {
  b.insert(b.end(), {0xFF, marker});
  // A JPEG segment's length counts its own two bytes but not the marker: the 14-byte JFIF body
  // below is stored with a length of 16.
  put16(b, static_cast<uint32_t>(body.size() + 2), true);
  b.insert(b.end(), body.begin(), body.end());
}

// A JPEG's markers with no real coded data: SOI, the segments before the
// frame, the frame header of `marker`, a scan whose data holds a stuffed FF,
// a restart marker and fill bytes, and EOI.
Bytes jpeg(uint8_t frame_marker, uint32_t width, uint32_t height, const Bytes& exif = {}) {
  Bytes b = {0xFF, 0xD8};
  segment(b, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  if (!exif.empty()) {
    // In a JPEG the TIFF data follows this 6-byte signature, which tells an EXIF APP1 from one of
    // another kind, such as XMP.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif.begin(), exif.end());
    segment(b, 0xE1, app1);
  }
  b.insert(b.end(), {0x00, 0x17});  // stray bytes between segments
  // The frame header holds the sample precision, then the height before the width, then one
  // component. Swapping the two sizes would still make a well-formed header.
  Bytes frame = {8};
  put16(frame, height, true);
  put16(frame, width, true);
  frame.insert(frame.end(), {1, 1, 0x11, 0});
  segment(b, frame_marker, frame);
  segment(b, 0xDA, {1, 1, 0, 0, 63, 0});
  // FF 00 is a data byte of FF and FF D3 a restart marker; neither ends the scan. Two fill bytes
  // of FF then precede FF D9, so dropping the last two bytes removes the end marker.
  b.insert(b.end(), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF, 0xFF, 0xD9});
  return b;
}

Bytes png_with_exif(const Bytes& exif) {
  Bytes b = test_pictures::png_header(7, 5);
  Bytes chunk;
  test_pictures::chunk(chunk, "eXIf", exif);
  // The signature takes 8 bytes and the IHDR chunk 25 (length, type, 13 bytes of data, checksum),
  // so the next chunk begins at byte 33.
  b.insert(b.begin() + 33, chunk.begin(), chunk.end());  // after IHDR
  return b;
}

Bytes webp_with_exif(const Bytes& exif) {
  // VP8X stores each side less one in 24 bits, so the bytes 6 and 4 mean 7 x 5. The 8 that opens
  // the chunk's data is the EXIF flag.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
             8, 0, 0, 0, 6, 0, 0, 4, 0, 0};  // 7 x 5, the EXIF flag
  b.insert(b.end(), {'E', 'X', 'I', 'F'});
  put32(b, static_cast<uint32_t>(exif.size()), false);
  b.insert(b.end(), exif.begin(), exif.end());
  // RIFF chunks are padded to an even length, and the size written above leaves the padding byte
  // out.
  if (exif.size() % 2 != 0) b.push_back(0);
  return b;
}

// A GIF of a global colour table of 2 colours, a graphic control extension
// and one image descriptor at (left, top), with its first data byte.
Bytes gif(uint32_t screen_w, uint32_t screen_h, uint32_t left, uint32_t top, uint32_t w,
          uint32_t h) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  put16(b, screen_w, false);
  put16(b, screen_h, false);
  // 0x80 announces a global table of 2 colours, so its 6 bytes end at offset 19. The 8-byte
  // extension after it ends at 27, and a cut at 24 falls inside it.
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
  b.push_back(0x2C);
  for (uint32_t v : {left, top, w, h}) put16(b, v, false);
  // No local table and no interlacing, then the LZW minimum code size that opens the image data.
  b.insert(b.end(), {0, 2});
  return b;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(DeclaredSize, ReadsEachFormatsSizeWhereItKeepsIt) {
  // Checked first, because the cases below are built from files in that folder.
  ASSERT_FALSE(test_pictures::folder().empty()) << "the test pictures could not be made";
  struct Case {
    const char* name;
    PictureFormat format;
    Bytes file;
    // The size as stored, before any EXIF turn: pattern-o6.jpg is expected as 30 x 40. For a GIF
    // it is the whole canvas, so a 50 x 60 frame at (30, 20) makes 80 x 80.
    int64_t width, height;
  } cases[] = {
      {"PNG (Pillow)", PictureFormat::PNG, test_pictures::file("pattern.png"), 40, 30},
      {"PNG flood", PictureFormat::PNG, test_pictures::png_header(20000, 70000), 20000, 70000},
      {"JPEG (Pillow), turned", PictureFormat::JPEG, test_pictures::file("pattern-o6.jpg"), 30, 40},
      {"JPEG (Pillow), large", PictureFormat::JPEG, test_pictures::file("big.jpg"), 3200, 2400},
      {"JPEG, baseline", PictureFormat::JPEG, jpeg(0xC0, 65535, 3), 65535, 3},
      {"JPEG, progressive", PictureFormat::JPEG, jpeg(0xC2, 12000, 9000), 12000, 9000},
      {"JPEG, arithmetic", PictureFormat::JPEG, jpeg(0xC9, 7, 5), 7, 5},
      {"GIF (Pillow)", PictureFormat::GIF, test_pictures::file("pattern.gif"), 40, 30},
      {"GIF, a frame beyond the screen", PictureFormat::GIF, gif(40, 30, 30, 20, 50, 60), 80, 80},
      {"TIFF (Pillow)", PictureFormat::TIFF, test_pictures::file("pattern.tif"), 40, 30},
      {"TIFF, big-endian LONG", PictureFormat::TIFF,
       tiff(true, {{256, 4, 70000}, {257, 3, 9}}), 70000, 9},
      {"BigTIFF", PictureFormat::TIFF, big_tiff(100000, 3), 100000, 3},
      {"WebP (Pillow, lossless)", PictureFormat::WEBP, test_pictures::file("pattern.webp"), 40, 30},
      {"WebP, extended", PictureFormat::WEBP, webp_with_exif({}), 7, 5},
      // A grid of 40 x 30 made of one coded tile of 64 x 64: the largest.
      {"HEIF (ImageMagick)", PictureFormat::HEIF, test_pictures::file("pattern.heic"), 64, 64},
      {"BMP, v5 header", PictureFormat::BMP, test_pictures::file("pattern-v5.bmp"), 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeclaredSize size;
    std::string reason;
    ASSERT_EQ(declared_size(c.format, c.file.data(), c.file.size(), &size, &reason), 0) << reason;
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(DeclaredSize, RefusesAHeaderWithoutItsSizeAndAJpegCutShort) {
  ASSERT_FALSE(test_pictures::folder().empty());
  Bytes lossy_webp = test_pictures::file("pattern.webp");
  lossy_webp[15] = 'Q';  // 'VP8Q': no image chunk
  Bytes heif = test_pictures::file("pattern.heic");
  // Renames the type of the boxes that hold a HEIF image's size, wherever it occurs, and keeps the
  // lengths intact. Writing the bound as i + 4 avoids an unsigned wrap on a very short file.
  for (size_t i = 0; i + 4 <= heif.size(); ++i) {
    if (heif[i] == 'i' && heif[i + 1] == 's' && heif[i + 2] == 'p' && heif[i + 3] == 'e') heif[i] = 'x';
  }
  Bytes far_ifd = tiff(false, {{256, 3, 7}, {257, 3, 5}});
  // Changes the low byte of the little-endian offset from 8 to 240, while the file is 38 bytes
  // long: 8 of header, 2 of count, 24 of entries and 4 of next offset.
  far_ifd[4] = 0xF0;  // the IFD's offset beyond the data
  Bytes scan_first = {0xFF, 0xD8};
  // A scan with no frame header before it, so the size is missing even though the end marker is
  // there.
  segment(scan_first, 0xDA, {1, 1, 0, 0, 63, 0});
  scan_first.insert(scan_first.end(), {0xFF, 0xD9});
  struct Case {
    const char* name;
    PictureFormat format;
    Bytes file;
    int status;
  } cases[] = {
      {"PNG cut inside its header", PictureFormat::PNG,
       test_pictures::cut(test_pictures::png_header(7, 5), 20), PICTURE_ERR_HEADER_DAMAGED},
      {"GIF without an image", PictureFormat::GIF,
       {'G', 'I', 'F', '8', '9', 'a', 40, 0, 30, 0, 0, 0, 0, ';'}, PICTURE_ERR_HEADER_DAMAGED},
      {"GIF cut in its extension", PictureFormat::GIF, test_pictures::cut(gif(4, 4, 0, 0, 4, 4), 24),
       PICTURE_ERR_HEADER_DAMAGED},
      {"TIFF without a length", PictureFormat::TIFF, tiff(false, {{256, 3, 7}}), PICTURE_ERR_HEADER_DAMAGED},
      {"TIFF whose directory lies beyond it", PictureFormat::TIFF, far_ifd, PICTURE_ERR_HEADER_DAMAGED},
      {"WebP of no image chunk", PictureFormat::WEBP, lossy_webp, PICTURE_ERR_HEADER_DAMAGED},
      {"HEIF of no size", PictureFormat::HEIF, heif, PICTURE_ERR_HEADER_DAMAGED},
      {"JPEG with a scan before its frame", PictureFormat::JPEG, scan_first, PICTURE_ERR_HEADER_DAMAGED},
      {"JPEG without its end marker", PictureFormat::JPEG,
       test_pictures::cut(jpeg(0xC0, 7, 5), jpeg(0xC0, 7, 5).size() - 2), PICTURE_ERR_HEADER_CUT_SHORT},
      {"SVG", PictureFormat::SVG, bytes_of("<svg/>"), PICTURE_ERR_HEADER_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeclaredSize size;
    size.width = -7;  // a sentinel: a refusal leaves it
    std::string reason;
    EXPECT_EQ(declared_size(c.format, c.file.data(), c.file.size(), &size, &reason), c.status);
    EXPECT_EQ(size.width, -7);
    EXPECT_FALSE(reason.empty());
    // A reason has to stay on one line.
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
  // A JPEG cut anywhere is found out: its size alone could be read up to
  // the frame header, but its data never reaches the end marker.
  for (const Bytes& whole : {test_pictures::file("pattern-o6.jpg"), jpeg(0xC2, 7, 5)}) {
    // Starts at 2 to keep the start marker, and stops one byte before the whole file.
    for (size_t length = 2; length < whole.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "cut to " << length << " of " << whole.size() << " bytes");
      DeclaredSize size;
      std::string reason;
      // Which refusal comes depends on where the cut falls, before or after the frame header, so
      // anything but success is accepted.
      EXPECT_NE(declared_size(PictureFormat::JPEG, whole.data(), length, &size, &reason), 0);
    }
  }
}

TEST(GifFirstFrame, SaysWhereTheFrameLiesOnTheCanvas) {
  struct Case {
    const char* name;
    Bytes file;
    // In the order canvas width and height, left, top, width, height. A frame of 20 x 30 at (5, 2)
    // on a 10 x 10 screen needs a canvas of 25 x 32, and an empty screen takes the frame's size.
    GifFrame frame;
  } cases[] = {
      {"the whole screen", gif(40, 30, 0, 0, 40, 30), {40, 30, 0, 0, 40, 30}},
      {"a part of the screen", gif(40, 30, 10, 5, 20, 10), {40, 30, 10, 5, 20, 10}},
      {"beyond the screen", gif(10, 10, 5, 2, 20, 30), {25, 32, 5, 2, 20, 30}},
      {"a screen of nothing", gif(0, 0, 0, 0, 6, 4), {6, 4, 0, 0, 6, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifFrame f;
    ASSERT_EQ(gif_first_frame(c.file.data(), c.file.size(), &f), 0);
    // Comparing the six values as one vector prints them together when one is off.
    EXPECT_EQ(std::vector<int32_t>({f.canvas_width, f.canvas_height, f.left, f.top, f.width, f.height}),
              std::vector<int32_t>({c.frame.canvas_width, c.frame.canvas_height, c.frame.left,
                                    c.frame.top, c.frame.width, c.frame.height}));
  }
}

TEST(ExifOrientation, IsReadFromTheExifDataOfEachFormat) {
  ASSERT_FALSE(test_pictures::folder().empty());
  // Another tag stands before the orientation, so the reader must step over an entry to reach tag
  // 274.
  const Bytes le6 = tiff(false, {{0x010F, 2, 0}, {274, 3, 6}});
  const Bytes be3 = tiff(true, {{274, 3, 3}});
  Bytes cut_ifd = tiff(false, {{274, 3, 8}});
  // The 26 bytes shrink to 18, while the entry runs from 10 to 22: its tag, type and count remain
  // and its value is gone, so no orientation can be read.
  cut_ifd.resize(cut_ifd.size() - 8);  // the entry itself is cut
  Bytes xmp_app1 = {0xFF, 0xD8};
  segment(xmp_app1, 0xE1, bytes_of("http://ns.adobe.com/xap/1.0/"));
  const Bytes rest = jpeg(0xC0, 7, 5);
  // Skips the second start marker, so that the XMP segment comes first in an otherwise ordinary
  // JPEG.
  xmp_app1.insert(xmp_app1.end(), rest.begin() + 2, rest.end());
  struct Case {
    const char* name;
    PictureFormat format;
    Bytes file;
    // 1, upright, is also the answer when there is no orientation, when it is out of range, such
    // as 9, or when its data is cut. A JPEG cut later, in its scan, still gives the value read
    // before it.
    int orientation;
  } cases[] = {
      {"JPEG (Pillow)", PictureFormat::JPEG, test_pictures::file("pattern-o6.jpg"), 6},
      {"JPEG, little-endian EXIF", PictureFormat::JPEG, jpeg(0xC0, 7, 5, le6), 6},
      {"JPEG, big-endian EXIF", PictureFormat::JPEG, jpeg(0xC2, 7, 5, be3), 3},
      {"JPEG, orientation 9", PictureFormat::JPEG, jpeg(0xC0, 7, 5, tiff(true, {{274, 3, 9}})), 1},
      {"JPEG, orientation as a LONG", PictureFormat::JPEG,
       jpeg(0xC0, 7, 5, tiff(true, {{274, 4, 6}})), 6},
      {"JPEG, EXIF cut in its entry", PictureFormat::JPEG, jpeg(0xC0, 7, 5, cut_ifd), 1},
      {"JPEG, an APP1 of XMP", PictureFormat::JPEG, xmp_app1, 1},
      {"JPEG without EXIF", PictureFormat::JPEG, jpeg(0xC0, 7, 5), 1},
      {"JPEG cut in its scan", PictureFormat::JPEG,
       test_pictures::cut(jpeg(0xC0, 7, 5, be3), jpeg(0xC0, 7, 5, be3).size() - 4), 3},
      {"TIFF", PictureFormat::TIFF, tiff(true, {{256, 3, 7}, {257, 3, 5}, {274, 3, 8}}), 8},
      {"TIFF (Pillow), none", PictureFormat::TIFF, test_pictures::file("pattern.tif"), 1},
      {"PNG eXIf", PictureFormat::PNG, png_with_exif(be3), 3},
      {"PNG (Pillow), none", PictureFormat::PNG, test_pictures::file("pattern.png"), 1},
      {"WebP EXIF", PictureFormat::WEBP, webp_with_exif(le6), 6},
      {"WebP EXIF after Exif\\0\\0", PictureFormat::WEBP,
       webp_with_exif([&] {
         // The length is given because the text contains zero bytes; without it the string would
         // end after "Exif" and lose both.
         Bytes e = bytes_of(std::string("Exif\0\0", 6));
         e.insert(e.end(), be3.begin(), be3.end());
         return e;
       }()),
       3},
      {"GIF", PictureFormat::GIF, gif(4, 4, 0, 0, 4, 4), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exif_orientation(c.format, c.file.data(), c.file.size()), c.orientation);
  }
}

}  // namespace
