// SPDX-License-Identifier: MIT
#include "hexfile/intel_hex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"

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
    p = put_byte(p, (0x100 - (sum & 0xFF)) & 0xFF);
    *p++ = '\r';
    *p++ = '\n';
    out.commit(static_cast<size_t>(p - line));
    i += m;
    address += byte_count;
  }
}

namespace {

uint32_t clamp32(size_t n) { return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)); }

std::string character(uint32_t c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  return "byte " + hex_digits(c, 2);
}

// The bytes of a line of a record's shape: count, address, type, up to 255
// data bytes, checksum.
constexpr size_t MAX_RECORD_BYTES = (HEX_MAX_RECORD_LINE - 1) / 2;

// The checks after the digits, on a line's bytes (at least 5): the count
// against the data bytes, the checksum, the type. `sum` is the sum of all
// of them. HEX_OK with *record filled, or the fault.
int check_record(const uint8_t* bytes, size_t n, unsigned sum, HexRecord* record,
                 HexFault* fault) {
  const size_t data_bytes = n - 5;
  const uint8_t count = bytes[0];
  if (data_bytes != count)
    return set_hex_fault(fault, HEX_ERR_COUNT, 0, count, clamp32(data_bytes));
  const uint8_t checksum = bytes[n - 1];
  const uint8_t right = static_cast<uint8_t>(0x100u - ((sum - checksum) & 0xFFu));
  if (checksum != right) return set_hex_fault(fault, HEX_ERR_CHECKSUM, 0, checksum, right);
  const uint8_t type = bytes[3];
  if (type != HEX_RECORD_TYPE_DATA) return set_hex_fault(fault, HEX_ERR_TYPE, 0, type, 0);
  record->count = count;
  record->address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
  record->type = type;
  std::memcpy(record->data, bytes + 4, count);
  return HEX_OK;
}

// The fault of a line whose digits are not a record's: the first character
// that is not a hex digit, an odd number of digits, too few of them, or (for
// a line longer than any record) a count that cannot match.
int digits_fault(const char* line, size_t length, HexFault* fault) {
  for (size_t i = 1; i < length; ++i) {
    if (hex_digit_value(line[i]) < 0)
      return set_hex_fault(fault, HEX_ERR_DIGIT, static_cast<int32_t>(i + 1),
                           static_cast<unsigned char>(line[i]), 0);
  }
  const size_t digits = length - 1;
  if (digits % 2 != 0) return set_hex_fault(fault, HEX_ERR_ODD, 0, clamp32(digits), 0);
  if (digits < HEX_MIN_DIGITS) return set_hex_fault(fault, HEX_ERR_SHORT, 0, clamp32(digits), 0);
  const auto count = static_cast<uint8_t>(hex_digit_value(line[1]) * 16 + hex_digit_value(line[2]));
  return set_hex_fault(fault, HEX_ERR_COUNT, 0, count, clamp32(digits / 2 - 5));
}

}  // namespace

namespace {

constexpr uint64_t EACH_BYTE = 0x0101010101010101u;
constexpr uint64_t HIGH_BITS = 0x80 * EACH_BYTE;

// The high bit of each byte of x (all below 0x80) set when that byte lies in
// [lo, hi].
constexpr uint64_t bytes_within(uint64_t x, unsigned lo, unsigned hi) {
  const uint64_t at_least_lo = x + (0x80 - lo) * EACH_BYTE;
  const uint64_t above_hi = x + (0x7F - hi) * EACH_BYTE;
  return at_least_lo & ~above_hi & HIGH_BITS;
}

// Decodes the n bytes of the 2n hex digits at p into bytes[], and sums them
// into *sum. False when a character is not a hex digit. Eight digits are
// looked at as one word: each byte checked for a digit ('0' to '9') or a
// letter ('A' to 'F' or 'a' to 'f', told by bit 6), its value the low four
// bits, plus 9 for a letter; then the pairs are put together, each into the
// low byte of its 16 bits, and summed 16 bits at a time.
bool decode_digits(const char* p, size_t n, uint8_t* bytes, unsigned* sum) {
  constexpr uint64_t LOW_BYTES = 0x00FF00FF00FF00FFu;
  size_t k = 0;
  uint64_t sums = 0;  // four sums of at most 64 bytes each
  uint64_t wrong = 0;
  for (; k + 4 <= n; k += 4, p += 8) {
    const uint64_t x = load_le64(p);
    const uint64_t letter = x & 0x40 * EACH_BYTE;
    const uint64_t folded = x | letter >> 1;  // a letter as lower case
    wrong |= x | ~(bytes_within(x & ~HIGH_BITS, '0', '9') |
                   bytes_within(folded & ~HIGH_BITS, 'a', 'f'));
    const uint64_t value = (x & 0x0F * EACH_BYTE) + (letter >> 6) * 9;
    const uint64_t pairs = ((value << 4) | (value >> 8)) & LOW_BYTES;
    sums += pairs;
    uint64_t packed = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFu;
    packed |= packed >> 16;
    const auto four = static_cast<uint32_t>(packed);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes + k, &four, sizeof four);
    } else {
      for (int i = 0; i < 4; ++i) bytes[k + static_cast<size_t>(i)] = static_cast<uint8_t>(four >> (8 * i));
    }
  }
  if ((wrong & HIGH_BITS) != 0) return false;
  unsigned total = static_cast<unsigned>((sums * 0x0001000100010001u) >> 48);
  int invalid = 0;
  for (; k < n; ++k, p += 2) {
    const int high = hex_digit_value(p[0]);
    const int low = hex_digit_value(p[1]);
    invalid |= high | low;  // -1 sets the sign
    bytes[k] = static_cast<uint8_t>(static_cast<unsigned>(high) << 4 | static_cast<unsigned>(low));
    total += bytes[k];
  }
  *sum = total;
  return invalid >= 0;
}

}  // namespace

// The digits are decoded in one pass, eight at a time; only a line with a
// character that is not a digit is looked at again, for where it is.
int parse_hex_record(const char* line, size_t length, HexRecord* record, HexFault* fault) {
  if (length == 0 || line[0] != ':') return set_hex_fault(fault, HEX_ERR_START, 1, 0, 0);
  const size_t digits = length - 1;
  const size_t n = digits / 2;
  if (digits % 2 != 0 || digits < HEX_MIN_DIGITS || n > MAX_RECORD_BYTES) {
    return digits_fault(line, length, fault);
  }
  uint8_t bytes[MAX_RECORD_BYTES];
  unsigned sum = 0;
  if (!decode_digits(line + 1, n, bytes, &sum)) return digits_fault(line, length, fault);
  return check_record(bytes, n, sum, record, fault);
}

int set_hex_fault(HexFault* fault, int status, int32_t column, uint32_t found, uint32_t expected) {
  fault->status = status;
  fault->column = column;
  fault->found = found;
  fault->expected = expected;
  return status;
}

std::string record_fault_text(const HexFault& f) {
  switch (f.status) {
    case HEX_ERR_START:
      return "the line does not begin with ':'";
    case HEX_ERR_DIGIT:
      return "column " + decimal(f.column) + ": " + character(f.found) +
             " is not a hexadecimal digit";
    case HEX_ERR_ODD:
      return "odd number of hex digits (" + decimal(f.found) + ")";
    case HEX_ERR_SHORT:
      return "record too short (" + decimal(f.found) + " hex digits, at least " +
             decimal(HEX_MIN_DIGITS) + ")";
    case HEX_ERR_COUNT:
      return "byte count " + hex_digits(f.found, 2) + " (" + decimal(f.found) +
             ") does not match the " + decimal(f.expected) + " data bytes on the line";
    case HEX_ERR_CHECKSUM:
      return "bad checksum " + hex_digits(f.found, 2) + " (expected " + hex_digits(f.expected, 2) +
             ")";
    case HEX_ERR_TYPE:
      return "record type " + hex_digits(f.found, 2) +
             " among the image's records (only 00 belongs there)";
    default:
      return "";
  }
}
