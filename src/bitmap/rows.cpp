// SPDX-License-Identifier: MIT
#include "bitmap/rows.h"

#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"

uint64_t row_pixel_bytes(int32_t width, int32_t depth) {
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 7) / 8;
}

int32_t row_pad_bytes(int32_t width, int32_t depth) {
  return static_cast<int32_t>((4 - row_pixel_bytes(width, depth) % 4) % 4);
}

namespace {

constexpr size_t CHUNK_BYTES = 4096;  // even, so a chunk never splits a 16-bit word

inline void put_entry(uint8_t*& out, const uint8_t* entries, uint32_t index) {
  const uint8_t* e = entries + 3 * static_cast<size_t>(index);
  out[0] = e[0];
  out[1] = e[1];
  out[2] = e[2];
  out += 3;
}

// Turns `n` bytes of indices into pixels at `out`, taking no more than
// `remaining` pixels; the bits left over at the end of a row are ignored.
void expand_indices(const uint8_t* bytes, size_t n, int32_t depth, const uint8_t* entries,
                    uint8_t*& out, int64_t& remaining) {
  switch (depth) {
    case 1:
      for (size_t i = 0; i < n && remaining > 0; ++i) {
        for (int bit = 7; bit >= 0 && remaining > 0; --bit, --remaining) {
          put_entry(out, entries, (bytes[i] >> bit) & 1u);
        }
      }
      break;
    case 4:
      for (size_t i = 0; i < n && remaining > 0; ++i) {
        put_entry(out, entries, bytes[i] >> 4);
        if (--remaining > 0) {
          put_entry(out, entries, bytes[i] & 0x0Fu);
          --remaining;
        }
      }
      break;
    case 8:
      for (size_t i = 0; i < n && remaining > 0; ++i, --remaining) {
        put_entry(out, entries, bytes[i]);
      }
      break;
    default:
      break;
  }
}

// The 8-bit value of a 5-bit channel: its bits repeated into the low ones,
// so 0 stays 0 and 31 becomes 255.
inline uint8_t widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Turns `n` bytes of little-endian X1R5G5B5 words into pixels at `out`,
// taking no more than `remaining` pixels. Bit 15 is not looked at.
void expand_rgb555(const uint8_t* bytes, size_t n, uint8_t*& out, int64_t& remaining) {
  const size_t count = std::min<uint64_t>(n / 2, static_cast<uint64_t>(remaining));
  uint8_t* o = out;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t word = bytes[2 * i] | static_cast<uint32_t>(bytes[2 * i + 1]) << 8;
    o[3 * i] = widen5(word & 0x1Fu);
    o[3 * i + 1] = widen5((word >> 5) & 0x1Fu);
    o[3 * i + 2] = widen5((word >> 10) & 0x1Fu);
  }
  out = o + 3 * count;
  remaining -= static_cast<int64_t>(count);
}

int skip_pad(ByteStream& in, int32_t pad) { return pad > 0 ? in.skip(static_cast<uint64_t>(pad)) : 0; }

}  // namespace

int decode_rows(ByteStream& in, uint8_t* pixels, int32_t width, int32_t height, int32_t depth,
                const ColorTable* table, bool bottom_up) {
  if (!decodable_depth(static_cast<uint32_t>(depth))) return 0;
  const int32_t pad = row_pad_bytes(width, depth);
  const size_t row_out = 3 * static_cast<size_t>(width);
  // The buffer's row for the file's row r.
  auto row_at = [&](int32_t r) {
    return pixels + row_out * static_cast<size_t>(bottom_up ? height - 1 - r : r);
  };

  if (depth == 24) {
    for (int32_t r = 0; r < height; ++r) {
      if (in.read(row_at(r), row_out) != 0) return BMP_ERR_READ;
      int status = skip_pad(in, pad);
      if (status != 0) return status;
    }
    return 0;
  }

  const uint64_t row_in = row_pixel_bytes(width, depth);
  uint8_t chunk[CHUNK_BYTES];
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* out = row_at(r);
    int64_t remaining = width;
    for (uint64_t left = row_in; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, CHUNK_BYTES));
      if (in.read(chunk, n) != 0) return BMP_ERR_READ;
      if (depth == 16) {
        expand_rgb555(chunk, n, out, remaining);
      } else {
        expand_indices(chunk, n, depth, table->entries.get(), out, remaining);
      }
      left -= n;
    }
    int status = skip_pad(in, pad);
    if (status != 0) return status;
  }
  return 0;
}

int pass_over_rows(ByteStream& in, int32_t width, int32_t height, int32_t depth) {
  if (!decodable_depth(static_cast<uint32_t>(depth))) return 0;
  const int32_t pad = row_pad_bytes(width, depth);
  const uint64_t row_in = row_pixel_bytes(width, depth);
  uint8_t chunk[CHUNK_BYTES];
  for (int32_t r = 0; r < height; ++r) {
    for (uint64_t left = row_in; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, CHUNK_BYTES));
      if (in.read(chunk, n) != 0) return BMP_ERR_READ;
      left -= n;
    }
    int status = skip_pad(in, pad);
    if (status != 0) return status;
  }
  return 0;
}
