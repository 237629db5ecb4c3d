// SPDX-License-Identifier: MIT
// Numbers as text for messages: decimal, and upper-case hexadecimal of a
// fixed number of digits, zero-filled.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string decimal(int64_t value) { return std::to_string(value); }

inline std::string hex_digits(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}
