// SPDX-License-Identifier: MIT
// The startup-image decoder, decode_startup_image, on arbitrary words (the
// input's bytes, low byte first).
//
// Beyond what the sanitizers catch: a failure leaves the picture and the
// figures as they were (sentinels) and points at a word within the input;
// a success gives width x height pixel words, none with the marker's low
// byte, and its runs and literals account for every word after the header.
// The picture, coded again by the encoder, decodes to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.h"
#include "base/memory.h"
#include "screen/startup_decode.h"
#include "screen/startup_image.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_startup_decode: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * 32768) return -1;  // the reader never delivers more
  const int32_t count = static_cast<int32_t>(size / 2);
  Block<uint16_t> words = allocate_zeroed<uint16_t>(static_cast<size_t>(count));
  if (!words) fault("no memory for the words");
  for (int32_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);

  StartupPixels pixels;
  pixels.width = -3;
  StartupStats stats;
  stats.runs = -5;
  StartupFault where;
  const int status = decode_startup_image(words.get(), count, &pixels, &stats, &where);
  if (status != STARTUP_OK) {
    if (where.status != status) fault("the fault's status differs from the result");
    if (pixels.width != -3 || pixels.words || stats.runs != -5) fault("a failure changed the output");
    if (status != STARTUP_ERR_NOMEM && (where.word < 0 || where.word > count))
      fault("a fault points outside the words");
    return 0;
  }
  const int64_t n = static_cast<int64_t>(pixels.width) * pixels.height;
  if (pixels.width != words[0] || pixels.height != words[1] || n <= 0) fault("wrong size");
  if (2 * static_cast<int64_t>(stats.runs) + stats.literals != count - STARTUP_HEADER_WORDS)
    fault("runs and literals do not account for the words");
  for (int64_t i = 0; i < n; ++i) {
    if ((pixels.words[i] & 0xFF) == RUN_MARKER) fault("a pixel word with the marker's low byte");
  }

  // Coded again: the encoder's maximal runs, decoded, give the same pixels.
  DecodedImage image;
  image.width = pixels.width;
  image.height = pixels.height;
  image.pixels = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(n));
  Block<uint16_t> again = allocate_zeroed<uint16_t>(static_cast<size_t>(n) + STARTUP_HEADER_WORDS);
  if (!image.pixels || !again) fault("no memory for the second coding");
  for (int64_t i = 0; i < n; ++i) from_rgb565(pixels.words[i], image.pixels.get() + 3 * i);
  const EncodeResult encoded = encode_startup_image(image, again.get() + STARTUP_HEADER_WORDS);
  if (encoded.colors_changed) fault("a decoded pixel needed the 0xCD rule");
  std::memcpy(again.get(), words.get(), sizeof(uint16_t) * STARTUP_HEADER_WORDS);
  StartupPixels second;
  StartupStats second_stats;
  if (decode_startup_image(again.get(), STARTUP_HEADER_WORDS + encoded.count, &second,
                           &second_stats, &where) != STARTUP_OK)
    fault("the encoder's coding of a decoded picture does not decode");
  if (std::memcmp(second.words.get(), pixels.words.get(), sizeof(uint16_t) * static_cast<size_t>(n)) != 0)
    fault("coded again, the picture changed");
  if (encoded.count > count - STARTUP_HEADER_WORDS) fault("the encoder's coding is longer");
  return 0;
}
