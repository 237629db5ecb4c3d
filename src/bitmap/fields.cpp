// SPDX-License-Identifier: MIT
#include "bitmap/bitmap.h"
#include "bitmap/headers.h"

int read_u8(ByteStream& in, uint8_t* value) {
  int c = in.get();
  if (c < 0) return BMP_ERR_READ;
  *value = static_cast<uint8_t>(c);
  return 0;
}

// All bytes are read before the last one is tested: the end persists, so a
// field cut short at any byte reports it.
int read_u16le(ByteStream& in, uint16_t* value) {
  int b0 = in.get();
  int b1 = in.get();
  if (b1 < 0) return BMP_ERR_READ;
  *value = static_cast<uint16_t>(b0 | (b1 << 8));
  return 0;
}

int read_u32le(ByteStream& in, uint32_t* value) {
  uint32_t b0 = static_cast<uint32_t>(in.get());
  uint32_t b1 = static_cast<uint32_t>(in.get());
  uint32_t b2 = static_cast<uint32_t>(in.get());
  int b3 = in.get();
  if (b3 < 0) return BMP_ERR_READ;
  *value = b0 | (b1 << 8) | (b2 << 16) | (static_cast<uint32_t>(b3) << 24);
  return 0;
}

int read_file_header(ByteStream& in, BitmapFileHeader* header) {
  int status = read_u16le(in, &header->type);
  if (status != 0) return status;
  status = read_u32le(in, &header->file_size);
  if (status != 0) return status;
  status = read_u16le(in, &header->reserved1);
  if (status != 0) return status;
  status = read_u16le(in, &header->reserved2);
  if (status != 0) return status;
  return read_u32le(in, &header->pixel_offset);
}

namespace {

constexpr uint32_t LONG_HEADER_BYTES = 64;  // OS/2 2.x: the longest layout read

// Reads one field of the info header and applies the stop rule: `consumed`
// counts the header's bytes read so far; once it reaches header_size the
// header is complete.
struct InfoReader {
  ByteStream& in;
  uint32_t header_size;
  uint32_t consumed = 4;
  int status = 0;
  bool done = false;

  // Reads a field `bytes` wide in the file (2 or 4) into *value.
  template <typename T>
  bool field(T* value, uint32_t bytes = sizeof(T)) {
    if (bytes == 2) {
      uint16_t v;
      status = read_u16le(in, &v);
      if (status == 0) *value = static_cast<T>(v);
    } else {
      uint32_t v;
      status = read_u32le(in, &v);
      if (status == 0) *value = static_cast<T>(v);
    }
    consumed += bytes;
    if (status != 0 || consumed >= header_size) done = true;
    return !done;
  }
};

}  // namespace

int read_info_header(ByteStream& in, BitmapInfoHeader* header) {
  *header = BitmapInfoHeader{};
  int status = read_u32le(in, &header->header_size);
  if (status != 0) return status;

  InfoReader r{in, header->header_size};
  if (header->header_size <= CORE_HEADER_BYTES) {
    // Unsigned 16-bit dimensions, widened with zero bits: never negative.
    r.field(&header->width, 2) && r.field(&header->height, 2) && r.field(&header->planes) &&
        r.field(&header->bit_count);
    return r.status;
  }

  r.field(&header->width) && r.field(&header->height) && r.field(&header->planes) &&
      r.field(&header->bit_count) && r.field(&header->compression) &&
      r.field(&header->image_size) && r.field(&header->x_resolution) &&
      r.field(&header->y_resolution) && r.field(&header->colors_used) &&
      r.field(&header->colors_important) && r.field(&header->units) &&
      r.field(&header->reserved) && r.field(&header->recording) &&
      r.field(&header->rendering) && r.field(&header->size1) && r.field(&header->size2) &&
      r.field(&header->color_encoding) && r.field(&header->identifier);
  if (r.status != 0) return r.status;
  if (header->header_size > LONG_HEADER_BYTES) {
    return in.skip(header->header_size - LONG_HEADER_BYTES);
  }
  return 0;
}
