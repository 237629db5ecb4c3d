// SPDX-License-Identifier: MIT
#include "picture/picture.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "base/byte_source.h"
#include "bitmap/byte_stream.h"
#include "fit/fit.h"
#include "picture/decode.h"

namespace {

constexpr size_t READ_CHUNK = 1 << 20;
constexpr size_t SVG_SNIFF = 4096;  // bytes searched for the <svg> element

bool starts(const std::vector<uint8_t>& d, size_t at, const char* magic, size_t n) {
  return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
}

bool is_heif(const std::vector<uint8_t>& d) {
  static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                       "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
  if (!starts(d, 4, "ftyp", 4)) return false;
  for (const char* brand : brands) {
    if (starts(d, 8, brand, 4)) return true;
  }
  return false;
}

// Text that opens with an <svg> element, allowing a byte order mark, an XML
// declaration, comments and a doctype before it.
bool is_svg(const std::vector<uint8_t>& d) {
  size_t i = starts(d, 0, "\xEF\xBB\xBF", 3) ? 3 : 0;
  const size_t end = std::min(d.size(), SVG_SNIFF);
  while (i < end) {
    while (i < end && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
    if (i >= end || d[i] != '<') return false;
    if (starts(d, i, "<svg", 4)) return true;
    const char* close = starts(d, i, "<!--", 4) ? "-->"
                         : starts(d, i, "<?", 2) ? "?>"
                         : starts(d, i, "<!", 2) ? ">"
                                                 : nullptr;
    if (close == nullptr) return false;
    if (starts(d, i, "<!DOCTYPE", 9)) {
      // A doctype may hold declarations in brackets: it ends at "]>".
      size_t j = i + 9;
      while (j < end && d[j] != '[' && d[j] != '>') ++j;
      if (j < end && d[j] == '[') close = "]>";
    }
    const size_t n = std::strlen(close);
    const auto found = std::search(d.begin() + static_cast<std::ptrdiff_t>(i),
                                   d.begin() + static_cast<std::ptrdiff_t>(end), close, close + n);
    if (found == d.begin() + static_cast<std::ptrdiff_t>(end)) return false;
    i = static_cast<size_t>(found - d.begin()) + n;
  }
  return false;
}

PictureFormat sniff(const std::vector<uint8_t>& d) {
  if (starts(d, 0, "\xFF\xD8\xFF", 3)) return PictureFormat::JPEG;
  if (starts(d, 0, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::PNG;
  if (starts(d, 0, "RIFF", 4) && starts(d, 8, "WEBP", 4)) return PictureFormat::WEBP;
  if (starts(d, 0, "GIF87a", 6) || starts(d, 0, "GIF89a", 6)) return PictureFormat::GIF;
  if (starts(d, 0, "II*\0", 4) || starts(d, 0, "MM\0*", 4) || starts(d, 0, "II+\0", 4) ||
      starts(d, 0, "MM\0+", 4)) {
    return PictureFormat::TIFF;
  }
  if (is_heif(d)) return PictureFormat::HEIF;
  if (starts(d, 0, "BM", 2)) return PictureFormat::BMP;
  if (is_svg(d)) return PictureFormat::SVG;
  return PictureFormat::UNKNOWN;
}

// Up to `limit` bytes of the file from where it stood when the source was
// made: with read_at for a file that seeks, else as they come (all that is
// left). 0, or -1 with the reason.
int read_bytes(ByteSource& source, size_t limit, std::vector<uint8_t>* data, std::string* reason) {
  std::vector<uint8_t> bytes;
  for (;;) {
    const size_t have = bytes.size();
    if (have >= limit) break;
    const size_t want = std::min(READ_CHUNK, limit - have);
    bytes.resize(have + want);
    const int64_t n = source.seekable() ? source.read_at(bytes.data() + have, want, source.start() + have)
                                        : source.read(bytes.data() + have, want);
    if (n < 0) {
      *reason = "the file cannot be read";
      return -1;
    }
    bytes.resize(have + static_cast<size_t>(n));
    if (n == 0) break;
  }
  *data = std::move(bytes);
  return 0;
}

uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool too_large(int64_t width, int64_t height) {
  return width > MAX_INPUT_SIDE || height > MAX_INPUT_SIDE || width * height > MAX_INPUT_PIXELS;
}

// A picture read by corvane's loader, made RGBA.
int from_decoded(const DecodedImage& decoded, RgbaImage* image) {
  RgbaImage result;
  result.width = decoded.width;
  result.height = decoded.height;
  result.pixels = rgba_pixels(decoded);
  if (!result.pixels) return PICTURE_ERR_NOMEM;
  *image = std::move(result);
  return 0;
}

constexpr int NOT_CORVANES = -1;

// Corvane's own loader, with the size bound applied from the header. 0 with
// the picture, PICTURE_ERR_TOO_LARGE or PICTURE_ERR_NOMEM, or NOT_CORVANES
// when the loader does not take the file.
int read_with_corvanes_loader(ByteStream& stream, RgbaImage* image, PictureInfo* info) {
  DecodedImage decoded;
  BitmapWanted bounds;  // refused from the header, before anything is allocated
  bounds.max_pixels = MAX_INPUT_PIXELS;
  bounds.max_side = MAX_INPUT_SIDE;
  BitmapSize declared;
  const int status = load_bitmap(stream, &decoded, bounds, &declared);
  if (status == BMP_ERR_NOMEM_TABLE || status == BMP_ERR_NOMEM_PIXELS) return PICTURE_ERR_NOMEM;
  if (status == BMP_ERR_TOO_LARGE) {
    info->width = declared.width;
    info->height = declared.height < 0 ? -declared.height : declared.height;
    return PICTURE_ERR_TOO_LARGE;
  }
  if (status != 0) return NOT_CORVANES;
  RgbaImage result;
  if (from_decoded(decoded, &result) != 0) return PICTURE_ERR_NOMEM;
  *image = std::move(result);
  info->width = decoded.width;
  info->height = decoded.height;
  info->format = "BMP";
  info->orientation = 1;
  return 0;
}

}  // namespace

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

bool picture_too_large(int64_t width, int64_t height) { return too_large(width, height); }

int read_picture(int fd, const Placement& placement, RgbaImage* image, PictureInfo* info,
                 std::string* reason) {
  // A file that seeks is read by corvane's loader as it streams, so that a
  // BMP declaring a huge picture is refused from its header before the file
  // is read whole; a pipe is read whole first.
  ByteSource source(fd);
  std::vector<uint8_t> data;
  int status;
  if (source.seekable()) {
    ByteStream stream(source);
    status = read_with_corvanes_loader(stream, image, info);
  } else {
    if (read_bytes(source, SIZE_MAX, &data, reason) != 0) return PICTURE_ERR_UNREADABLE;
    ByteStream stream(data.data(), data.size());
    status = read_with_corvanes_loader(stream, image, info);
  }
  if (status != NOT_CORVANES) return status;

  // The format from the file's first bytes, before the rest is read.
  if (source.seekable() && read_bytes(source, SVG_SNIFF, &data, reason) != 0) {
    return PICTURE_ERR_UNREADABLE;
  }
  const PictureFormat format = sniff(data);
  // The other BMP reader takes the size in the header on trust; it is
  // checked here first. A 12-byte header holds 16-bit sizes, every longer
  // one 32-bit ones; a negative height is a picture stored top row first.
  if (format == PictureFormat::BMP && data.size() >= 26) {
    const uint32_t header = read_le32(data.data() + 14);
    int64_t width, height;
    if (header == 12) {
      width = data[18] | data[19] << 8;
      height = data[20] | data[21] << 8;
    } else {
      width = static_cast<int32_t>(read_le32(data.data() + 18));
      height = static_cast<int32_t>(read_le32(data.data() + 22));
    }
    if (width < 0) width = -width;
    if (height < 0) height = -height;
    if (too_large(width, height)) {
      info->width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
      info->height = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
      return PICTURE_ERR_TOO_LARGE;
    }
  }
  if (format == PictureFormat::UNKNOWN) {
    *reason = data.empty() ? "the file is empty"
                           : "not a picture in a format read here (JPEG, PNG, WebP, GIF, TIFF, "
                             "HEIF, SVG, BMP)";
    return PICTURE_ERR_UNREADABLE;
  }
  if (format == PictureFormat::SVG && picture_decoders() == PictureDecoders::WINDOWS) {
    return PICTURE_ERR_SVG_NOT_READ;
  }
  if (source.seekable() && read_bytes(source, SIZE_MAX, &data, reason) != 0) {
    return PICTURE_ERR_UNREADABLE;
  }
  if (format == PictureFormat::SVG) {
    std::string what;
    if (svg_outside_reference(data.data(), data.size(), &what) != 0) {
      *reason = "the SVG refers to something outside it (" + what + ")";
      return PICTURE_ERR_UNREADABLE;
    }
  }
  return decode_picture(format, data, placement, image, info, reason);
}
