// SPDX-License-Identifier: MIT
// Words read from bytes in memory, on any byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The 2, 3 or 4 bytes at p as a little-endian or big-endian number.
inline uint32_t load_le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t load_le24(const uint8_t* p) { return load_le16(p) | static_cast<uint32_t>(p[2]) << 16; }
inline uint32_t load_le32(const uint8_t* p) { return load_le16(p) | load_le16(p + 2) << 16; }
inline uint32_t load_be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
inline uint32_t load_be32(const uint8_t* p) { return load_be16(p) << 16 | load_be16(p + 2); }

// The 8 bytes at p as a little-endian word.
inline uint64_t load_le64(const void* p) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (int k = 7; k >= 0; --k) word = word << 8 | b[k];
  }
  return word;
}
