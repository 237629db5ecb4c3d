// SPDX-License-Identifier: MIT
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "screen/startup_image.h"

const uint16_t STARTUP_FIXED_HEADER[STARTUP_HEADER_WORDS - 2] = {
    0x0110, 0, 0, 0x1A00, 0, 0x00E0, 0, 0, 0, 0, 0x0100};

namespace {

// The first pixel from `q` on (q itself included) whose three bytes differ
// from those of the pixel before it, or `stop` when every pixel up to it
// repeats its left neighbour. q - 3 must be a pixel of the same row.
// Equal bytes give equal words, so a pixel found here to repeat its
// neighbour needs no conversion; the bytes are compared eight at a time.
inline const uint8_t* skip_repeats(const uint8_t* q, const uint8_t* stop) {
  if (q[0] != q[-3]) return q;
  const size_t span = static_cast<size_t>(stop - q);
  size_t i = 0;
  for (; i + 16 <= span; i += 16) {
    uint64_t here[2], before[2];
    std::memcpy(here, q + i, 16);
    std::memcpy(before, q + i - 3, 16);
    if (((here[0] ^ before[0]) | (here[1] ^ before[1])) != 0) break;
  }
  for (; i + 8 <= span; i += 8) {
    uint64_t here, before;
    std::memcpy(&here, q + i, 8);
    std::memcpy(&before, q + i - 3, 8);
    if (const uint64_t diff = here ^ before; diff != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                  : std::countl_zero(diff);
      i += static_cast<size_t>(bit / 8);
      return q + i / 3 * 3;
    }
  }
  const uint8_t* const left = q - 3;  // i - 3 would wrap below 3
  while (i < span && q[i] == left[i]) ++i;
  return q + i / 3 * 3;
}

inline bool same_bytes(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// A pixel word as it is stored, noting when the 0xCD rule changed it.
inline uint16_t stored(uint16_t word, bool& changed) {
  const uint16_t kept = stored_word(word);
  if (kept != word) changed = true;
  return kept;
}

// Codes one row of n pixels (three bytes each). A run takes every following
// pixel whose word equals the run's, up to MAX_RUN; the run search compares
// words as converted, and the 0xCD rule comes after. Each pixel is converted
// at most once, and not at all when it repeats its neighbour's bytes.
uint16_t* encode_row(const uint8_t* row, int32_t n, uint16_t* out, bool& changed) {
  const uint8_t* const end = row + 3 * static_cast<size_t>(n);
  const uint8_t* p = row;  // the first pixel of the next word or run
  uint16_t v = to_rgb565(p);
  for (;;) {
    const uint8_t* q = p + 3;
    if (q == end) {
      *out++ = stored(v, changed);
      return out;
    }
    uint16_t next = 0;
    if (!same_bytes(p, q) && (next = to_rgb565(q)) != v) {
      *out++ = stored(v, changed);  // a literal
      p = q;
      v = next;
      continue;
    }
    // A run of at least the two pixels p and q.
    const uint8_t* const stop = end - p > 3 * MAX_RUN ? p + 3 * MAX_RUN : end;
    bool next_known = false;
    for (q += 3; q < stop; q += 3) {
      q = skip_repeats(q, stop);
      if (q == stop) break;
      next = to_rgb565(q);
      if (next != v) {
        next_known = true;
        break;
      }
    }
    const int32_t k = static_cast<int32_t>((q - p) / 3);
    *out++ = static_cast<uint16_t>((k << 8) | RUN_MARKER);
    *out++ = stored(v, changed);
    if (q == end) return out;
    p = q;
    v = next_known ? next : to_rgb565(p);
  }
}

}  // namespace

EncodeResult encode_startup_image(const DecodedImage& image, uint16_t* words) {
  EncodeResult result;
  const size_t row_bytes = 3 * static_cast<size_t>(image.width);
  uint16_t* out = words;
  const uint16_t* above = words;  // the words of the row above
  for (int32_t r = 0; r < image.height; ++r) {
    const uint8_t* row = image.pixels.get() + row_bytes * static_cast<size_t>(r);
    uint16_t* const row_words = out;
    if (r > 0 && std::memcmp(row, row - row_bytes, row_bytes) == 0) {
      // A row of the same bytes as the one above codes to the same words.
      const size_t n = static_cast<size_t>(out - above);
      std::memcpy(out, above, sizeof(uint16_t) * n);
      out += n;
    } else {
      out = encode_row(row, image.width, out, result.colors_changed);
    }
    above = row_words;
  }
  result.count = static_cast<int32_t>(out - words);
  return result;
}

int32_t count_startup_words(const uint8_t* pixels, int32_t width, int32_t height, int32_t most) {
  Block<uint16_t> row_words = allocate_zeroed<uint16_t>(static_cast<size_t>(width));
  if (!row_words) return -1;
  const size_t row_bytes = 3 * static_cast<size_t>(width);
  bool changed = false;
  int64_t count = 0, above = 0;
  for (int32_t r = 0; r < height && count <= most; ++r) {
    const uint8_t* row = pixels + row_bytes * static_cast<size_t>(r);
    // A row of the same bytes as the one above codes to as many words.
    if (r == 0 || std::memcmp(row, row - row_bytes, row_bytes) != 0) {
      above = encode_row(row, width, row_words.get(), changed) - row_words.get();
    }
    count += above;
  }
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

bool startup_image_fits(int32_t n) {
  return n >= 0 && STARTUP_HEADER_BYTES + 2 * static_cast<int64_t>(n) <= MAX_IMAGE_BYTES;
}

int build_startup_image(int32_t width, int32_t height, const uint16_t* words, int32_t n,
                        StartupImage* image) {
  Block<uint16_t> all = allocate_zeroed<uint16_t>(static_cast<size_t>(STARTUP_HEADER_WORDS + n));
  if (!all) return STARTUP_ERR_NOMEM;
  all[0] = static_cast<uint16_t>(width);
  all[1] = static_cast<uint16_t>(height);
  std::memcpy(&all[2], STARTUP_FIXED_HEADER, sizeof STARTUP_FIXED_HEADER);
  if (n > 0) std::memcpy(&all[STARTUP_HEADER_WORDS], words, sizeof(uint16_t) * static_cast<size_t>(n));
  image->words = std::move(all);
  image->count = STARTUP_HEADER_WORDS + n;
  return STARTUP_OK;
}
