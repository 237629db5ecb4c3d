// SPDX-License-Identifier: MIT
#include "bitmap/color_table.h"

#include "bitmap/bitmap.h"
#include "bitmap/headers.h"

int read_color_entry(ByteStream& in, uint8_t* dst, int32_t entry_size) {
  // A 4-byte entry stores three bytes and skips one; an entry shorter than 3 leaves the rest of
  // dst as it was.
  int32_t stored = entry_size < 3 ? entry_size : 3;
  for (int32_t i = 0; i < stored; ++i) {
    int status = read_u8(in, &dst[i]);
    if (status != 0) return status;
  }
  if (entry_size > 3) return in.skip(static_cast<uint64_t>(entry_size - 3));
  return 0;
}

int read_color_table(ByteStream& in, uint8_t* table, int32_t count, int32_t entry_size) {
  for (int32_t i = 0; i < count; ++i) {
    // The step is 3 whatever entry_size is; after a failure the entries already read stay in
    // table.
    int status = read_color_entry(in, table + 3 * static_cast<size_t>(i), entry_size);
    if (status != 0) return status;
  }
  return 0;
}
