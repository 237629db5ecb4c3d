// SPDX-License-Identifier: MIT
// Numbers as text: decimal and upper-case hexadecimal of a fixed number of
// digits, zero-filled, for messages; and the value of one hexadecimal digit,
// for the readers of hexadecimal text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace text_detail {

// The value of every byte as a hexadecimal digit of either case, -1 for a
// byte that is none: one look-up a character.
struct HexDigitValues {
  int8_t value[256];
};

constexpr HexDigitValues make_hex_digit_values() {
  HexDigitValues t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                 : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                        : int8_t{-1};
  }
  return t;
}

inline constexpr HexDigitValues HEX_DIGIT_VALUES = make_hex_digit_values();

}  // namespace text_detail

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
inline int hex_digit_value(char c) {
  return text_detail::HEX_DIGIT_VALUES.value[static_cast<unsigned char>(c)];
}

inline std::string decimal(int64_t value) { return std::to_string(value); }

inline std::string hex_digits(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}
