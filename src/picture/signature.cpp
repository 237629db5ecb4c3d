// SPDX-License-Identifier: MIT
#include "picture/signature.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace {

// Recognises a picture format from its leading bytes and reads the size those bytes declare,
// without decoding. Nothing is kept between calls: picture_signature names the format, and
// picture_declared_size takes that name and reads the fields at that format's offsets, leaving
// WebP and JPEG to webp_size and jpeg_size. Signature tests go through starts, which checks the
// length before it compares, so short input simply fails to match. The magic's length is passed in
// because some signatures hold zero bytes. The width and height are written only when the result
// is true.
bool starts(const uint8_t* d, size_t n, size_t at, const char* magic, size_t k) {
  return n >= at + k && std::memcmp(d + at, magic, k) == 0;
}

// Bytes 4 to 7 must be the "ftyp" box type; the major brand at offset 8 then decides. The
// compatible brands after it are not consulted.
bool is_heif(const uint8_t* d, size_t n) {
  static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                       "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  if (!starts(d, n, 4, "ftyp", 4)) return false;
  for (const char* brand : brands) {
    if (starts(d, n, 8, brand, 4)) return true;
  }
  return false;
}

// Text that opens with an <svg> element, allowing a byte order mark, an XML
// declaration, comments and a doctype before it.
bool is_svg(const uint8_t* d, size_t n) {
  size_t i = starts(d, n, 0, "\xEF\xBB\xBF", 3) ? 3 : 0;
  const size_t end = std::min(n, SIGNATURE_BYTES);
  while (i < end) {
    while (i < end && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
    if (i >= end || d[i] != '<') return false;
    if (starts(d, end, i, "<svg", 4)) return true;
    // The order matters: "<!--" also begins with "<!", and a comment taken for a declaration would
    // end at the first ">" inside it.
    const char* close = starts(d, end, i, "<!--", 4) ? "-->"
                        : starts(d, end, i, "<?", 2) ? "?>"
                        : starts(d, end, i, "<!", 2) ? ">"
                                                     : nullptr;
    if (close == nullptr) return false;
    if (starts(d, end, i, "<!DOCTYPE", 9)) {
      // A doctype may hold declarations in brackets: it ends at "]>".
      size_t j = i + 9;
      while (j < end && d[j] != '[' && d[j] != '>') ++j;
      if (j < end && d[j] == '[') close = "]>";
    }
    const size_t k = std::strlen(close);
    const uint8_t* found = std::search(d + i, d + end, close, close + k);
    if (found == d + end) return false;
    // Resumes after the closing mark, so each round moves forward and the loop ends by
    // SIGNATURE_BYTES at the latest.
    i = static_cast<size_t>(found - d) + k;
  }
  return false;
}


bool webp_size(const uint8_t* d, size_t n, int64_t* width, int64_t* height) {
  // A lossy frame has its start code at 23 and 14-bit sizes at 26 and 28; the mask drops the two
  // scaling bits above each.
  if (starts(d, n, 12, "VP8 ", 4) && n >= 30 && d[23] == 0x9D && d[24] == 0x01 && d[25] == 0x2A) {
    *width = load_le16(d + 26) & 0x3FFF;
    *height = load_le16(d + 28) & 0x3FFF;
    return true;
  }
  if (starts(d, n, 12, "VP8L", 4) && n >= 25 && d[20] == 0x2F) {
    // Two 14-bit fields, each holding the side less one: 640 x 480 is stored as 639 and 479.
    const uint32_t bits = load_le32(d + 21);
    *width = (bits & 0x3FFF) + 1;
    *height = ((bits >> 14) & 0x3FFF) + 1;
    return true;
  }
  // The canvas sides are 24-bit and also stored less one, so zero bytes mean a side of 1.
  if (starts(d, n, 12, "VP8X", 4) && n >= 30) {
    *width = static_cast<int64_t>(load_le24(d + 24)) + 1;
    *height = static_cast<int64_t>(load_le24(d + 27)) + 1;
    return true;
  }
  return false;
}

// The first frame header (SOF0 to SOF15 but DHT, JPG and DAC), found by
// walking the segments from the start.
bool jpeg_size(const uint8_t* d, size_t n, int64_t* width, int64_t* height) {
  // Skips the two-byte start marker, which picture_signature has matched for a file it calls JPEG.
  size_t at = 2;
  while (at + 4 <= n) {
    if (d[at] != 0xFF) return false;
    const uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone; reading a length after them would throw the walk off the segment
    // boundaries.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the image data
    const uint32_t length = load_be16(d + at + 2);
    // The length counts its own two bytes, so a smaller value cannot be right.
    if (length < 2) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // The sides end at byte at + 8, so nine bytes must be there even though the loop vouches for
      // only four.
      if (at + 9 > n || length < 7) return false;
      *height = load_be16(d + at + 5);
      *width = load_be16(d + at + 7);
      return true;
    }
    // The marker's two bytes are not in the length: a segment at 2 with length 16 puts the next
    // one at 20.
    at += 2 + length;
  }
  return false;
}

}  // namespace

PictureFormat picture_signature(const uint8_t* d, size_t n) {
  if (starts(d, n, 0, "\xFF\xD8\xFF", 3)) return PictureFormat::JPEG;
  if (starts(d, n, 0, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::PNG;
  if (starts(d, n, 0, "RIFF", 4) && starts(d, n, 8, "WEBP", 4)) return PictureFormat::WEBP;
  if (starts(d, n, 0, "GIF87a", 6) || starts(d, n, 0, "GIF89a", 6)) return PictureFormat::GIF;
  if (starts(d, n, 0, "II*\0", 4) || starts(d, n, 0, "MM\0*", 4) || starts(d, n, 0, "II+\0", 4) ||
      starts(d, n, 0, "MM\0+", 4)) {
    return PictureFormat::TIFF;
  }
  if (is_heif(d, n)) return PictureFormat::HEIF;
  // Two letters are weak evidence, so this follows the longer signatures; the SVG scan, which may
  // read up to SIGNATURE_BYTES, comes last.
  if (starts(d, n, 0, "BM", 2)) return PictureFormat::BMP;
  if (is_svg(d, n)) return PictureFormat::SVG;
  return PictureFormat::UNKNOWN;
}

const char* picture_format_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::JPEG: return "JPEG";
    case PictureFormat::PNG: return "PNG";
    case PictureFormat::WEBP: return "WebP";
    case PictureFormat::GIF: return "GIF";
    case PictureFormat::TIFF: return "TIFF";
    case PictureFormat::HEIF: return "HEIF";
    case PictureFormat::SVG: return "SVG";
    case PictureFormat::BMP: return "BMP";
    case PictureFormat::UNKNOWN: break;
  }
  return "?";
}

bool picture_declared_size(PictureFormat format, const uint8_t* d, size_t n, int64_t* width,
                           int64_t* height) {
  switch (format) {
    case PictureFormat::PNG:
      // IHDR must be the first chunk with its fixed length of 13, otherwise offsets 16 and 20
      // would not be the sides.
      if (n < 24 || load_be32(d + 8) != 13 || !starts(d, n, 12, "IHDR", 4)) return false;
      *width = load_be32(d + 16);
      *height = load_be32(d + 20);
      return true;
    case PictureFormat::GIF:
      if (n < 10) return false;
      *width = load_le16(d + 6);
      *height = load_le16(d + 8);
      return true;
    case PictureFormat::WEBP:
      return webp_size(d, n, width, height);
    case PictureFormat::JPEG:
      return jpeg_size(d, n, width, height);
    case PictureFormat::BMP: {
      // A 12-byte header holds 16-bit sizes, every longer one 32-bit ones.
      if (n < 26) return false;
      const uint32_t header = load_le32(d + 14);
      int64_t w, h;
      if (header == 12) {
        w = load_le16(d + 18);
        h = load_le16(d + 20);
      } else {
        // The cast to 32 bits keeps the sign, and the negation below is done in 64 bits, so even
        // -2147483648 becomes 2147483648 without overflow.
        w = static_cast<int32_t>(load_le32(d + 18));
        h = static_cast<int32_t>(load_le32(d + 22));
      }
      *width = w < 0 ? -w : w;
      *height = h < 0 ? -h : h;
      return true;
    }
    case PictureFormat::TIFF:
    case PictureFormat::HEIF:
    case PictureFormat::SVG:
    case PictureFormat::UNKNOWN:
      break;
  }
  return false;
}
