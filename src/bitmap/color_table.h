// SPDX-License-Identifier: MIT
// The colour table of an image of 8 bits per pixel or fewer (none is read at
// 16 or 24 bits, whose pixels hold their colours).
//
// In the file it stands directly behind the info header: 2^depth entries of
// blue, green, red, each followed by one unused byte when header_size > 12
// (4-byte entries) and by nothing in the OS/2 1.x core layout (3-byte
// entries). colors_used is never consulted. In memory the entries lie back to
// back, entry i at bytes 3i to 3i + 2, so every index a pixel of that depth
// can hold names an entry.
#pragma once

#include <cstdint>

#include "bitmap/byte_stream.h"
#include "base/memory.h"

struct ColorTable {
  int32_t count = 0;
  Block<uint8_t> entries;  // 3 * count bytes
};

// Reads the first min(entry_size, 3) bytes of one entry into dst[0..2], then
// skips entry_size - 3 bytes when entry_size > 3. 0, or the first failure.
int read_color_entry(ByteStream& in, uint8_t* dst, int32_t entry_size);

// Reads entries 0 to count - 1 into table (3 bytes each). 0, or the first
// failure; 0 at once when count <= 0.
int read_color_table(ByteStream& in, uint8_t* table, int32_t count, int32_t entry_size);
