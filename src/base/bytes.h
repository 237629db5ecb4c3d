// SPDX-License-Identifier: MIT
// Words read from bytes in memory, on any byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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
