// SPDX-License-Identifier: MIT
#include "picture/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_source.h"
#include "base/bytes.h"
#include "bitmap/bitmap.h"
#include "bitmap/byte_stream.h"
#include "fit/fit.h"
#include "picture/decode.h"
#include "picture/signature.h"

namespace {

// What is read of a file first, to tell its format and, for most formats,
// its size: a PNG, GIF, WebP or BMP header, a JPEG's frame header behind
// 64 KiB of metadata.
constexpr size_t HEAD_BYTES = 64 * 1024;

// Up to `limit` bytes of the file, appended to *data: with read_at from
// where the file stood when the source was made for a file that seeks
// (after what *data holds), else as they come. 0, or -1 with the reason.
int read_bytes(ByteSource& source, size_t limit, std::vector<uint8_t>* data, std::string* reason) {
  constexpr size_t CHUNK = 1 << 20;
  while (data->size() < limit) {
    const size_t have = data->size();
    const size_t want = std::min(CHUNK, limit - have);
    data->resize(have + want);
    const int64_t n = source.seekable() ? source.read_at(data->data() + have, want, source.start() + have)
                                        : source.read(data->data() + have, want);
    if (n < 0) {
      data->resize(have);
      *reason = "the file cannot be read";
      return -1;
    }
    data->resize(have + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return 0;
}


}  // namespace

int read_input_bytes(PictureInput& input, size_t limit, std::string* reason) {
  ByteSource source(input.fd);
  return read_bytes(source, limit, &input.head, reason);
}

namespace {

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

// How far a BMP that corvane's loader may take reaches, from its headers:
// its pixel rows end there. 0 for one it does not take (compressed, bit
// fields, 32 bits), which the decoder reads as it comes. Within the bounds
// already checked, so at most some 300 MB.
size_t bmp_extent(const std::vector<uint8_t>& head) {
  if (head.size() < 30) return 0;
  const uint32_t offset = load_le32(head.data() + 10);
  const uint32_t header = load_le32(head.data() + 14);
  int64_t width, height;
  uint32_t bits, compression = 0;
  if (header == 12) {
    width = load_le16(head.data() + 18);
    height = load_le16(head.data() + 20);
    bits = load_le16(head.data() + 24);
  } else {
    if (head.size() < 34) return 0;
    width = static_cast<int32_t>(load_le32(head.data() + 18));
    height = static_cast<int32_t>(load_le32(head.data() + 22));
    bits = load_le16(head.data() + 28);
    compression = load_le32(head.data() + 30);
  }
  if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24)) return 0;
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  if (offset > (64u << 20) || beyond_bounds(width, height, MAX_INPUT_PIXELS)) return 0;
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  return offset + static_cast<size_t>(stride * static_cast<uint64_t>(height));
}

}  // namespace

int refuse_too_large(int64_t width, int64_t height, PictureInfo* info, std::string* reason) {
  info->width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
  info->height = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
  *reason = std::to_string(width) + " x " + std::to_string(height);
  return PICTURE_ERR_TOO_LARGE;
}

int read_picture(int fd, const Placement& placement, RgbaImage* image, PictureInfo* info,
                 std::string* reason) {
  // A file that seeks is read by corvane's loader as it streams, so that a
  // BMP declaring a huge picture is refused from its header before anything
  // else is read.
  ByteSource source(fd);
  if (source.seekable()) {
    ByteStream stream(source);
    const int status = read_with_corvanes_loader(stream, image, info);
    if (status != NOT_CORVANES) return status;
  }
  // The first bytes, of a pipe before anything else: the format, and the
  // size where it stands at the start, refused before reading further.
  PictureInput input;
  input.fd = fd;
  input.seekable = source.seekable();
  input.start = source.start();
  std::vector<uint8_t>& head = input.head;
  if (read_bytes(source, HEAD_BYTES, &head, reason) != 0) return PICTURE_ERR_UNREADABLE;
  const PictureFormat format = picture_signature(head.data(), head.size());
  if (format == PictureFormat::UNKNOWN) {
    *reason = head.empty() ? "the file is empty"
                           : "not a picture in a format read here (JPEG, PNG, WebP, GIF, TIFF, "
                             "HEIF, SVG, BMP)";
    return PICTURE_ERR_UNREADABLE;
  }
  if (format == PictureFormat::SVG && picture_decoders() == PictureDecoders::WINDOWS) {
    return PICTURE_ERR_SVG_NOT_READ;
  }
  int64_t width, height;
  if (picture_declared_size(format, head.data(), head.size(), &width, &height) &&
      beyond_bounds(width, height, stored_pixel_bound(format == PictureFormat::BMP))) {
    return refuse_too_large(width, height, info, reason);
  }
  if (!input.seekable && format == PictureFormat::BMP) {
    // A BMP from a pipe: as far as its rows reach, for corvane's loader.
    const size_t extent = bmp_extent(head);
    if (extent > 0) {
      if (read_bytes(source, extent, &head, reason) != 0) return PICTURE_ERR_UNREADABLE;
      ByteStream stream(head.data(), head.size());
      const int status = read_with_corvanes_loader(stream, image, info);
      if (status != NOT_CORVANES) return status;
    }
  }
  if (picture_decoders() == PictureDecoders::WINDOWS) {
    // The Windows reader decodes from memory: a file that seeks is mapped
    // there by the reader; a pipe is read whole here, its size checked
    // first where its first bytes hold it, and read to one byte past what
    // the Windows decoders take (4 GiB), which the reader then refuses.
    if (!input.seekable && read_bytes(source, WINDOWS_MOST_BYTES, &head, reason) != 0) {
      return PICTURE_ERR_UNREADABLE;
    }
    return decode_picture(format, input, placement, image, info, reason);
  }
  if (input.seekable) head.clear();  // the decoder reads the file from its start
  return decode_picture(format, input, placement, image, info, reason);
}
