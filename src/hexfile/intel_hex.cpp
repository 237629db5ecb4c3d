// SPDX-License-Identifier: MIT
#include "hexfile/intel_hex.h"

#include <algorithm>
#include <cstring>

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

// The value of every byte as a hexadecimal digit of either case, -1 for a
// byte that is none: one look-up a character, as every line of a firmware
// file's rest is read.
struct HexValues {
  int8_t value[256];
};

constexpr HexValues make_hex_values() {
  HexValues t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                 : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                        : int8_t{-1};
  }
  return t;
}

constexpr HexValues HEX_VALUES = make_hex_values();

int hex_value(char c) { return HEX_VALUES.value[static_cast<unsigned char>(c)]; }

uint32_t clamp32(size_t n) { return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)); }

std::string character(uint32_t c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  return "byte " + hex_digits(c, 2);
}

}  // namespace

int parse_hex_record(const char* line, size_t length, HexRecord* record, HexFault* fault) {
  if (length == 0 || line[0] != ':') return set_hex_fault(fault, HEX_ERR_START, 1, 0, 0);
  for (size_t i = 1; i < length; ++i) {
    if (hex_value(line[i]) < 0)
      return set_hex_fault(fault, HEX_ERR_DIGIT, static_cast<int32_t>(i + 1),
                  static_cast<unsigned char>(line[i]), 0);
  }
  const size_t digits = length - 1;
  if (digits % 2 != 0) return set_hex_fault(fault, HEX_ERR_ODD, 0, clamp32(digits), 0);
  if (digits < HEX_MIN_DIGITS) return set_hex_fault(fault, HEX_ERR_SHORT, 0, clamp32(digits), 0);

  const char* p = line + 1;
  auto byte_at = [p](size_t k) {
    return static_cast<uint8_t>(hex_value(p[2 * k]) * 16 + hex_value(p[2 * k + 1]));
  };
  const size_t bytes = digits / 2;
  const size_t data_bytes = bytes - 5;
  const uint8_t count = byte_at(0);
  if (data_bytes != count)
    return set_hex_fault(fault, HEX_ERR_COUNT, 0, count, clamp32(data_bytes));
  unsigned sum = 0;
  for (size_t k = 0; k + 1 < bytes; ++k) sum += byte_at(k);
  const uint8_t checksum = byte_at(bytes - 1);
  const uint8_t right = static_cast<uint8_t>(0x100u - (sum & 0xFFu));
  if (checksum != right) return set_hex_fault(fault, HEX_ERR_CHECKSUM, 0, checksum, right);
  const uint8_t type = byte_at(3);
  if (type != HEX_RECORD_TYPE_DATA) return set_hex_fault(fault, HEX_ERR_TYPE, 0, type, 0);

  record->count = count;
  record->address = static_cast<uint16_t>(byte_at(1) << 8 | byte_at(2));
  record->type = type;
  for (size_t k = 0; k < count; ++k) record->data[k] = byte_at(4 + k);
  return HEX_OK;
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
