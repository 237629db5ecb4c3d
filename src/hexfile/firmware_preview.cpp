// SPDX-License-Identifier: MIT
#include "hexfile/firmware_preview.h"

#include <utility>

#include "base/text.h"
#include "screen/startup_image.h"

namespace {

// The image's bytes as little-endian words; `count` words of them.
Block<uint16_t> words_of(const std::vector<uint8_t>& bytes, int32_t count) {
  Block<uint16_t> words = allocate_zeroed<uint16_t>(static_cast<size_t>(count));
  if (!words) return words;
  for (int32_t i = 0; i < count; ++i) {
    // Low byte first: bytes 34 12 (hex) become 0x1234. The caller keeps count within half the
    // bytes, as nothing here checks it.
    const size_t at = 2 * static_cast<size_t>(i);
    words[i] = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  return words;
}

int64_t line_of_word(const HexImage& records, int32_t word) {
  // Word k begins at byte 2k, so word 3 is looked up at offset 6.
  return line_of_offset(records, 2 * static_cast<uint32_t>(word));
}

// Returns -1 so that a failing stage can note its fault and return in one statement.
int note(std::vector<PreviewNote>* notes, int64_t line, std::string text) {
  notes->push_back({line, std::move(text)});
  return -1;
}

// Stage 1: the image's records, a whole number of words.
int read_records(TemplateReader& in, HexImage* records, std::vector<PreviewNote>* notes) {
  HexFault fault;
  if (read_image_records(in, records, &fault) != HEX_OK) {
    return note(notes, fault.line, image_fault_text(fault));
  }
  const size_t n = records->bytes.size();
  if (n % 2 != 0) {
    // The leftover byte is the last one: of 5 bytes, offset 4 gives the line.
    return note(notes, line_of_offset(*records, static_cast<uint32_t>(n - 1)),
                "the image data ends inside a word (" + decimal(static_cast<int64_t>(n)) +
                    " bytes)");
  }
  return 0;
}

// Stage 2: the words decoded and widened, header words that differ noted.
int decode_records(const HexImage& records, StartupStats* stats, DecodedImage* picture,
                   std::vector<PreviewNote>* notes) {
  // At most 65,536 bytes, as the reader allows no address past FFFF.
  const int32_t count = static_cast<int32_t>(records.bytes.size() / 2);
  Block<uint16_t> words = words_of(records.bytes, count);
  StartupPixels pixels;
  StartupFault fault;
  const int status =
      words ? decode_startup_image(words.get(), count, &pixels, stats, &fault) : STARTUP_ERR_NOMEM;
  if (status != STARTUP_OK) {
    const int64_t line = status == STARTUP_ERR_NOMEM ? 0 : line_of_word(records, fault.word);
    // The fault's text is given the first two words only when both exist, and zeros otherwise;
    // words is null when its allocation failed.
    const bool sized = words && count > 1;
    return note(notes, line, startup_fault_text(fault, sized ? words[0] : 0, sized ? words[1] : 0));
  }
  // Bit k of odd_header_words stands for header word k. The table of fixed words begins at word 2,
  // hence the k - 2. A differing word is only noted, and decoding goes on to the picture.
  for (int32_t k = 2; k < STARTUP_HEADER_WORDS; ++k) {
    if ((stats->odd_header_words & (1u << k)) == 0) continue;
    notes->push_back({line_of_word(records, k),
                      "warning: header word " + decimal(k) + " is " + hex_digits(words[k], 4) +
                          " (expected " + hex_digits(STARTUP_FIXED_HEADER[k - 2], 4) + ")"});
  }
  // Comes after the warnings, which stay in notes ahead of this fault.
  if (widen_startup_pixels(pixels, picture) != 0) return note(notes, 0, "out of memory");
  return 0;
}

}  // namespace

int read_firmware_preview(TemplateReader& in, FirmwarePreview* preview,
                          std::vector<PreviewNote>* notes) {
  // The second stage needs whole words, so it runs only once the first has succeeded. An odd byte
  // count fails with preview->records already filled, so a caller must go by the return value.
  if (read_records(in, &preview->records, notes) != 0) return -1;
  return decode_records(preview->records, &preview->stats, &preview->picture, notes);
}
