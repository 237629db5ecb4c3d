#include <cstring>

#include "screen/startup_image.h"

const uint16_t STARTUP_FIXED_HEADER[STARTUP_HEADER_WORDS - 2] = {
    0x0110, 0, 0, 0x1A00, 0, 0x00E0, 0, 0, 0, 0, 0x0100};

namespace {

// Codes one row of n pixels (three bytes each), converting each pixel once.
uint16_t* encode_row(const uint8_t* row, int32_t n, uint16_t* out, bool& changed) {
  int32_t c = 0;
  uint16_t v = to_rgb565(row);
  while (c < n) {
    const int32_t limit = n - c < MAX_RUN ? n - c : MAX_RUN;
    int32_t k = 1;
    uint16_t next = 0;
    while (k < limit && (next = to_rgb565(row + 3 * static_cast<size_t>(c + k))) == v) ++k;
    // The run search compares words as converted; the 0xCD rule comes after.
    uint16_t word = v;
    if ((word & 0xFFu) == RUN_MARKER) {
      word |= CD_RULE_BIT;
      changed = true;
    }
    if (k == 1) {
      *out++ = word;
    } else {
      *out++ = static_cast<uint16_t>((k << 8) | RUN_MARKER);
      *out++ = word;
    }
    c += k;
    if (c < n) v = k < limit ? next : to_rgb565(row + 3 * static_cast<size_t>(c));
  }
  return out;
}

}  // namespace

EncodeResult encode_startup_image(const DecodedImage& image, uint16_t* words) {
  EncodeResult result;
  const size_t row_bytes = 3 * static_cast<size_t>(image.width);
  uint16_t* out = words;
  for (int32_t r = 0; r < image.height; ++r) {
    const uint8_t* row = image.pixels.get() + row_bytes * static_cast<size_t>(r);
    out = encode_row(row, image.width, out, result.colors_changed);
  }
  result.count = static_cast<int32_t>(out - words);
  return result;
}

bool startup_image_fits(int32_t n) {
  return n >= 0 && STARTUP_HEADER_BYTES + 2 * static_cast<int64_t>(n) <= MAX_IMAGE_BYTES;
}

int build_startup_image(int32_t width, int32_t height, const uint16_t* words, int32_t n,
                        StartupImage* image) {
  Block<uint16_t> all = allocate_zeroed<uint16_t>(static_cast<size_t>(STARTUP_HEADER_WORDS + n));
  if (!all) return -1;
  all[0] = static_cast<uint16_t>(width);
  all[1] = static_cast<uint16_t>(height);
  std::memcpy(&all[2], STARTUP_FIXED_HEADER, sizeof STARTUP_FIXED_HEADER);
  if (n > 0) std::memcpy(&all[STARTUP_HEADER_WORDS], words, sizeof(uint16_t) * static_cast<size_t>(n));
  image->words = std::move(all);
  image->count = STARTUP_HEADER_WORDS + n;
  return 0;
}
