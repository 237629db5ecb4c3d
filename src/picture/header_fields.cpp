// SPDX-License-Identifier: MIT
#include "picture/header_fields.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "picture/heif_grid.h"

namespace {

// Whether data of `size` bytes holds n bytes at `at`.
bool has(size_t size, uint64_t at, uint64_t n) { return at <= size && n <= size - at; }

bool same(const uint8_t* p, const char* text, size_t n) { return std::memcmp(p, text, n) == 0; }

int damaged(std::string* reason, const char* why) {
  *reason = why;
  return PICTURE_ERR_HEADER_DAMAGED;
}

// ---- TIFF: the first IFD's numbers, for a TIFF file and for EXIF data.

struct Tiff {
  const uint8_t* p = nullptr;
  size_t size = 0;
  bool big_endian = false;
  bool big_tiff = false;  // 64-bit offsets and counts, 20-byte entries
  uint64_t first_ifd = 0;
};

uint64_t number(const Tiff& t, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) {
    const uint8_t b = t.p[at + static_cast<uint64_t>(t.big_endian ? k : bytes - 1 - k)];
    v = v << 8 | b;
  }
  return v;
}

bool open_tiff(const uint8_t* p, size_t size, Tiff* t) {
  if (size < 8 || !(same(p, "II", 2) || same(p, "MM", 2))) return false;
  t->p = p;
  t->size = size;
  t->big_endian = p[0] == 'M';
  const uint64_t magic = number(*t, 2, 2);
  if (magic == 42) {
    t->first_ifd = number(*t, 4, 4);
    return true;
  }
  // BigTIFF: offsets of 8 bytes (the 8 at 4), a 0 at 6, the IFD's offset at 8.
  if (magic != 43 || size < 16 || number(*t, 4, 2) != 8 || number(*t, 6, 2) != 0) return false;
  t->big_tiff = true;
  t->first_ifd = number(*t, 8, 8);
  return true;
}

// The value of `tag` in the first IFD when it is one SHORT, LONG or (in
// BigTIFF) LONG8, kept in the entry itself. False when it is not there.
bool tiff_tag(const Tiff& t, uint16_t tag, uint64_t* value) {
  const int count_bytes = t.big_tiff ? 8 : 2;
  const uint64_t entry_bytes = t.big_tiff ? 20 : 12;
  const uint64_t ifd = t.first_ifd;
  if (!has(t.size, ifd, static_cast<uint64_t>(count_bytes))) return false;
  const uint64_t entries = number(t, ifd, count_bytes);
  // Each entry is read only where the data holds it, so a count beyond the
  // data ends the search there.
  for (uint64_t i = 0, at = ifd + static_cast<uint64_t>(count_bytes); i < entries;
       ++i, at += entry_bytes) {
    if (!has(t.size, at, entry_bytes)) return false;
    if (number(t, at, 2) != tag) continue;
    const uint64_t type = number(t, at + 2, 2);
    const uint64_t count = number(t, at + 4, t.big_tiff ? 8 : 4);
    const uint64_t inline_at = at + (t.big_tiff ? 12 : 8);
    if (count != 1) return false;
    if (type == 3) {  // SHORT
      *value = number(t, inline_at, 2);
    } else if (type == 4) {  // LONG
      *value = number(t, inline_at, 4);
    } else if (type == 16 && t.big_tiff) {  // LONG8
      *value = number(t, inline_at, 8);
    } else {
      return false;
    }
    return true;
  }
  return false;
}

int orientation_in_tiff(const uint8_t* p, size_t size) {
  Tiff t;
  uint64_t value = 1;
  if (!open_tiff(p, size, &t) || !tiff_tag(t, 274, &value)) return 1;
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

// ---- JPEG: the marker segments, and the scans' coded data between them.

bool is_start_of_frame(uint8_t m) {
  // C4 (DHT), C8 (reserved) and CC (DAC) share the range but start no frame.
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

struct JpegMarks {
  bool frame = false;  // a start of frame was found: its sides
  int64_t width = 0, height = 0;
  bool exif = false;   // an APP1 "Exif\0\0" segment: the TIFF data after that
  size_t exif_at = 0, exif_size = 0;
};

// Follows the markers after SOI, to the end marker (to_end), or to the first
// scan. 0, or a PICTURE_ERR_HEADER status with *reason.
int walk_jpeg(const uint8_t* p, size_t size, bool to_end, JpegMarks* marks, std::string* reason) {
  size_t i = 2;
  for (;;) {
    // Bytes between segments that are no marker are skipped, as decoders
    // skip them; FF bytes before a marker fill.
    while (i < size && p[i] != 0xFF) ++i;
    while (i < size && p[i] == 0xFF) ++i;
    if (i >= size) break;
    const uint8_t m = p[i++];
    if (m == 0xD9) return 0;  // EOI
    if (m == 0xD8) return damaged(reason, "the JPEG starts a second time inside itself");
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (!has(size, i, 2)) break;
    const size_t length = load_be16(p + i);
    if (length < 2) return damaged(reason, "a JPEG segment's length is too small");
    if (!has(size, i, length)) break;
    const uint8_t* segment = p + i + 2;
    const size_t segment_size = length - 2;
    if (is_start_of_frame(m) && !marks->frame) {
      if (segment_size < 5) return damaged(reason, "the JPEG's frame header is too short");
      marks->frame = true;
      marks->height = load_be16(segment + 1);
      marks->width = load_be16(segment + 3);
    }
    if (m == 0xE1 && !marks->exif && segment_size >= 6 && same(segment, "Exif\0\0", 6)) {
      marks->exif = true;
      marks->exif_at = i + 2 + 6;
      marks->exif_size = segment_size - 6;
    }
    i += length;
    if (m != 0xDA) continue;  // SOS: the scan's coded data follows
    if (!to_end) return 0;
    if (!marks->frame) return damaged(reason, "the JPEG has a scan before its frame header");
    // The coded data ends at the first FF that is not a stuffed FF 00, a
    // restart marker (D0-D7) or a fill byte.
    for (;;) {
      const void* ff = i < size ? std::memchr(p + i, 0xFF, size - i) : nullptr;
      if (ff == nullptr) {
        i = size;
        break;
      }
      i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
      if (i + 1 >= size) {
        i = size;
        break;
      }
      const uint8_t next = p[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i += 2;
      } else if (next == 0xFF) {
        ++i;
      } else {
        break;
      }
    }
  }
  if (!to_end) return 0;
  *reason = "the JPEG is cut short: its data ends before its end marker";
  return PICTURE_ERR_HEADER_CUT_SHORT;
}

// ---- HEIF: boxes (heif_grid.h).

int heif_size(const uint8_t* p, size_t size, DeclaredSize* declared, std::string* reason) {
  HeifBox meta, iprp, ipco;
  // meta is a full box: a version and flags before its children.
  if (!find_heif_box(p, 0, size, "meta", &meta) || !has(meta.end, meta.body, 4) ||
      !find_heif_box(p, meta.body + 4, meta.end, "iprp", &iprp) ||
      !find_heif_box(p, iprp.body, iprp.end, "ipco", &ipco)) {
    return damaged(reason, "the HEIF file holds no image properties");
  }
  DeclaredSize largest;
  bool any = false;
  HeifBox ispe;
  for (size_t at = ipco.body; find_heif_box(p, at, ipco.end, "ispe", &ispe); at = ispe.end) {
    if (!has(ispe.end, ispe.body, 12)) break;
    any = true;
    largest.width = std::max<int64_t>(largest.width, load_be32(p + ispe.body + 4));
    largest.height = std::max<int64_t>(largest.height, load_be32(p + ispe.body + 8));
  }
  if (!any) return damaged(reason, "the HEIF file declares no image size");
  *declared = largest;
  return 0;
}

int webp_size(const uint8_t* p, size_t size, DeclaredSize* declared, std::string* reason) {
  if (!has(size, 12, 8)) return damaged(reason, "the WebP header is cut short");
  const uint8_t* chunk = p + 12;
  const uint8_t* data = p + 20;
  if (same(chunk, "VP8 ", 4) && has(size, 20, 10) && same(data + 3, "\x9D\x01\x2A", 3)) {
    declared->width = load_le16(data + 6) & 0x3FFF;
    declared->height = load_le16(data + 8) & 0x3FFF;
  } else if (same(chunk, "VP8L", 4) && has(size, 20, 5) && data[0] == 0x2F) {
    const uint32_t bits = load_le32(data + 1);
    declared->width = (bits & 0x3FFF) + 1;
    declared->height = (bits >> 14 & 0x3FFF) + 1;
  } else if (same(chunk, "VP8X", 4) && has(size, 20, 10)) {
    declared->width = static_cast<int64_t>(load_le24(data + 4)) + 1;
    declared->height = static_cast<int64_t>(load_le24(data + 7)) + 1;
  } else {
    return damaged(reason, "the WebP file starts with no image header");
  }
  return 0;
}

// The TIFF data of a PNG's eXIf chunk (before the pixels) or a WebP's EXIF
// chunk; false when there is none.
bool png_exif(const uint8_t* p, size_t size, size_t* at, size_t* n) {
  for (size_t i = 8; has(size, i, 12);) {
    const uint64_t length = load_be32(p + i);
    if (same(p + i + 4, "IDAT", 4) || same(p + i + 4, "IEND", 4)) return false;
    if (!has(size, i + 8, length + 4)) return false;
    if (same(p + i + 4, "eXIf", 4)) {
      *at = i + 8;
      *n = static_cast<size_t>(length);
      return true;
    }
    i += 12 + static_cast<size_t>(length);
  }
  return false;
}

bool webp_exif(const uint8_t* p, size_t size, size_t* at, size_t* n) {
  for (size_t i = 12; has(size, i, 8);) {
    const uint64_t length = load_le32(p + i + 4);
    if (!has(size, i + 8, length)) return false;
    if (same(p + i, "EXIF", 4)) {
      *at = i + 8;
      *n = static_cast<size_t>(length);
      // Some writers keep the JPEG segment's "Exif\0\0" before the data.
      if (*n >= 6 && same(p + *at, "Exif\0\0", 6)) {
        *at += 6;
        *n -= 6;
      }
      return true;
    }
    i += 8 + static_cast<size_t>(length) + (length & 1);  // chunks are padded to even
  }
  return false;
}

}  // namespace

int gif_first_frame(const uint8_t* p, size_t size, GifFrame* frame) {
  if (size < 13) return PICTURE_ERR_HEADER_DAMAGED;
  const uint8_t flags = p[10];
  uint64_t i = 13;
  if ((flags & 0x80) != 0) i += 3u << ((flags & 7) + 1);  // the global colour table
  for (;;) {
    if (!has(size, i, 1)) return PICTURE_ERR_HEADER_DAMAGED;
    if (p[i] == 0x21) {  // an extension: its label, then sub-blocks up to an empty one
      i += 2;
      for (;;) {
        if (!has(size, i, 1)) return PICTURE_ERR_HEADER_DAMAGED;
        const uint8_t n = p[i++];
        if (n == 0) break;
        i += n;
      }
      continue;
    }
    if (p[i] != 0x2C || !has(size, i, 10)) return PICTURE_ERR_HEADER_DAMAGED;
    GifFrame f;
    f.left = static_cast<int32_t>(load_le16(p + i + 1));
    f.top = static_cast<int32_t>(load_le16(p + i + 3));
    f.width = static_cast<int32_t>(load_le16(p + i + 5));
    f.height = static_cast<int32_t>(load_le16(p + i + 7));
    f.canvas_width = std::max(static_cast<int32_t>(load_le16(p + 6)), f.left + f.width);
    f.canvas_height = std::max(static_cast<int32_t>(load_le16(p + 8)), f.top + f.height);
    *frame = f;
    return 0;
  }
}

int declared_size(PictureFormat format, const uint8_t* p, size_t size, DeclaredSize* declared,
                  std::string* reason) {
  DeclaredSize found;
  switch (format) {
    case PictureFormat::PNG:
      if (size < 24 || !same(p + 12, "IHDR", 4)) {
        return damaged(reason, "the PNG file does not start with its header chunk");
      }
      found.width = load_be32(p + 16);
      found.height = load_be32(p + 20);
      break;
    case PictureFormat::GIF: {
      GifFrame frame;
      if (gif_first_frame(p, size, &frame) != 0) {
        return damaged(reason, "the GIF file holds no whole image descriptor");
      }
      found.width = frame.canvas_width;
      found.height = frame.canvas_height;
      break;
    }
    case PictureFormat::JPEG: {
      JpegMarks marks;
      const int status = walk_jpeg(p, size, true, &marks, reason);
      if (status != 0) return status;
      found.width = marks.width;
      found.height = marks.height;
      break;
    }
    case PictureFormat::TIFF: {
      Tiff t;
      uint64_t width = 0, height = 0;
      if (!open_tiff(p, size, &t) || !tiff_tag(t, 256, &width) || !tiff_tag(t, 257, &height)) {
        return damaged(reason, "the TIFF file's first directory gives no picture size");
      }
      found.width = static_cast<int64_t>(std::min<uint64_t>(width, INT64_MAX));
      found.height = static_cast<int64_t>(std::min<uint64_t>(height, INT64_MAX));
      break;
    }
    case PictureFormat::WEBP:
      if (webp_size(p, size, &found, reason) != 0) return PICTURE_ERR_HEADER_DAMAGED;
      break;
    case PictureFormat::HEIF:
      if (heif_size(p, size, &found, reason) != 0) return PICTURE_ERR_HEADER_DAMAGED;
      break;
    case PictureFormat::BMP: {
      if (size < 26) return damaged(reason, "the BMP header is cut short");
      if (load_le32(p + 14) == 12) {
        found.width = load_le16(p + 18);
        found.height = load_le16(p + 20);
      } else {
        found.width = static_cast<int32_t>(load_le32(p + 18));
        found.height = static_cast<int32_t>(load_le32(p + 22));
      }
      found.width = found.width < 0 ? -found.width : found.width;
      found.height = found.height < 0 ? -found.height : found.height;
      break;
    }
    case PictureFormat::SVG:
    case PictureFormat::UNKNOWN:
      return damaged(reason, "no size is read from this kind of file");
  }
  *declared = found;
  return 0;
}

int exif_orientation(PictureFormat format, const uint8_t* p, size_t size) {
  size_t at = 0, n = 0;
  switch (format) {
    case PictureFormat::JPEG: {
      JpegMarks marks;
      std::string reason;
      if (walk_jpeg(p, size, false, &marks, &reason) != 0 || !marks.exif) return 1;
      at = marks.exif_at;
      n = marks.exif_size;
      break;
    }
    case PictureFormat::TIFF:
      n = size;
      break;
    case PictureFormat::PNG:
      if (!png_exif(p, size, &at, &n)) return 1;
      break;
    case PictureFormat::WEBP:
      if (!webp_exif(p, size, &at, &n)) return 1;
      break;
    default:
      return 1;
  }
  return orientation_in_tiff(p + at, n);
}
