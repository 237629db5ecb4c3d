/*
 * Turns 16-bit words into Intel HEX text in a byte sink. Each record is built left to right
 * through put_byte, which copies two digits from a table computed at compile time and returns the
 * advanced pointer. The line is committed once its real length is known.
 */
#include "hexfile/hex_records.h"

#include <cstring>

namespace {


// The two upper-case hexadecimal digits of every byte value, the high digit
// first: one table look-up writes a byte.
struct HexPairs {
  char digits[256][2];
};

constexpr HexPairs make_hex_pairs() {
  constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  HexPairs pairs{};
  for (int v = 0; v < 256; ++v) {
    pairs.digits[v][0] = HEX_DIGITS[v >> 4];
    pairs.digits[v][1] = HEX_DIGITS[v & 0xF];
  }
  return pairs;
}

constexpr HexPairs HEX_PAIRS = make_hex_pairs();

inline char* put_byte(char* p, unsigned value) {
  std::memcpy(p, HEX_PAIRS.digits[value & 0xFF], 2);
  return p + 2;
}

}  // namespace

void write_hex_records(ByteSink& out, const uint16_t* words, int32_t count) {
  // ':' count(2) address(4) type(2) data(4 per word) checksum(2) CR LF
  constexpr size_t MAX_LINE = 1 + 2 + 4 + 2 + 4 * MAX_RECORD_WORDS + 2 + 2;
  uint32_t address = 0;
  for (int32_t i = 0; i < count;) {
    // The last record takes what is left: 10 words give records of 8 and 2.
    const int32_t m = count - i < MAX_RECORD_WORDS ? count - i : MAX_RECORD_WORDS;
    const unsigned byte_count = 2 * static_cast<unsigned>(m);
    char* const line = out.reserve(MAX_LINE);
    char* p = line;
    *p++ = ':';
    p = put_byte(p, byte_count);
    p = put_byte(p, (address >> 8) & 0xFF);
    p = put_byte(p, address & 0xFF);
    p = put_byte(p, HEX_RECORD_TYPE_DATA);
    unsigned sum = byte_count + (address & 0xFF) + ((address >> 8) & 0xFF) + HEX_RECORD_TYPE_DATA;
    for (int32_t j = 0; j < m; ++j) {
      const unsigned low = words[i + j] & 0xFFu;
      const unsigned high = words[i + j] >> 8;
      p = put_byte(p, low);
      p = put_byte(p, high);
      sum += low + high;
    }
    // The outer mask turns 0x100 into 00 when the sum's low byte is 0; the single word 0x1234 at
    // address 0 sums to 0x48 and gives B8.
    p = put_byte(p, (0x100 - (sum & 0xFF)) & 0xFF);
    *p++ = '\r';
    *p++ = '\n';
    out.commit(static_cast<size_t>(p - line));
    i += m;
    // Counts bytes, not words: a full record advances it by 16.
    address += byte_count;
  }
}
