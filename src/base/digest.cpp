// SPDX-License-Identifier: MIT
#include "base/digest.h"

int digest_rest(ByteSource& file, Digest* digest) {
  constexpr size_t BLOCK = 64 * 1024;
  uint8_t block[BLOCK];
  Digest d;
  // Short reads are fine, as the digest ignores where blocks are cut; on a read error *digest
  // stays untouched.
  for (;;) {
    const int64_t got = file.read(block, BLOCK);
    if (got < 0) return -1;
    if (got == 0) break;
    d.add(reinterpret_cast<const char*>(block), static_cast<size_t>(got));
  }
  *digest = d;
  return 0;
}
