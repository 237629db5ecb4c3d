// SPDX-License-Identifier: MIT
// The text decodings the SVG check (svg_check.h) needs beside its parser:
// CSS with its escapes undone, and the bodies of data: URLs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svg_text {

std::string lower(std::string text);
bool is_space(char c);
// The text without white space at either end.
std::string trim(const std::string& text);
// Code point c as UTF-8 at the end of out; a NUL, a surrogate or a value
// beyond Unicode as U+FFFD.
void append_utf8(std::string& out, uint32_t c);
// CSS as its parser reads it: comments gone, escapes undone (a backslash
// and up to six hex digits with one space after them, an escaped line
// break, or any other character as itself).
std::string css_plain(const std::string& css);
// A data: URL's base64 body (either alphabet, white space and padding
// skipped) appended to *out; 0, or -1 at a character of neither alphabet.
int decode_base64(const std::string& text, std::vector<uint8_t>* out);
// A data: URL's body with its %XX escapes undone, appended to *out.
void decode_percent(const std::string& text, std::vector<uint8_t>* out);

}  // namespace svg_text
