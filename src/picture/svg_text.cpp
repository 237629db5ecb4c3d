// SPDX-License-Identifier: MIT
// The text decodings of the SVG check (svg_text.h).
#include "picture/svg_text.h"

#include "base/text.h"

namespace svg_text {

// Turns the encoded forms that text takes in an SVG into plain characters or bytes, so the check
// can compare what is meant instead of how it is written. lower, trim and is_space treat ASCII
// only and leave other bytes alone. css_plain drops CSS comments and resolves escapes, writing
// code points through append_utf8. The two data: URL decoders append to the caller's vector
// without clearing it.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && is_space(text[a])) ++a;
  while (b > a && is_space(text[b - 1])) --b;
  return text.substr(a, b - a);
}

void append_utf8(std::string& out, uint32_t c) {
  // Six hex digits can reach 0xFFFFFF, so zero, surrogates and values past Unicode's end become
  // the replacement character.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string css_plain(const std::string& css) {
  std::string out;
  for (size_t i = 0; i < css.size();) {
    if (css.compare(i, 2, "/*") == 0) {
      const size_t end = css.find("*/", i + 2);
      // An unclosed comment swallows the rest of the text.
      i = end == std::string::npos ? css.size() : end + 2;
      continue;
    }
    if (css[i] != '\\') {
      out += css[i++];
      continue;
    }
    ++i;
    if (i >= css.size()) break;
    if (hex_digit_value(css[i]) >= 0) {
      uint32_t c = 0;
      for (int k = 0; k < 6 && i < css.size() && hex_digit_value(css[i]) >= 0; ++k) {
        c = 16 * c + static_cast<uint32_t>(hex_digit_value(css[i++]));
      }
      // One space after the digits belongs to the escape: "\75 rl(" becomes "url(".
      if (i < css.size() && is_space(css[i])) ++i;
      append_utf8(out, c);
    } else if (css[i] == '\n' || css[i] == '\r' || css[i] == '\f') {
      // A backslash before a line break joins the lines and leaves nothing behind.
      ++i;
    } else {
      out += css[i++];
    }
  }
  return out;
}

int decode_base64(const std::string& text, std::vector<uint8_t>* out) {
  uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=' || is_space(c)) continue;
    else return -1;
    bits = bits << 6 | static_cast<uint32_t>(v);
    have += 6;
    // Each character adds six bits, and a byte leaves once eight are held; leftover bits are
    // dropped. "TWE=" gives "Ma".
    if (have >= 8) {
      have -= 8;
      out->push_back(static_cast<uint8_t>(bits >> have));
    }
  }
  return 0;
}

void decode_percent(const std::string& text, std::vector<uint8_t>* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out->push_back(static_cast<uint8_t>(16 * hex_digit_value(text[i + 1]) + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out->push_back(static_cast<uint8_t>(text[i]));
    }
  }
}

}  // namespace svg_text
