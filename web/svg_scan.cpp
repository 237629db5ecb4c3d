// SPDX-License-Identifier: MIT
#include "web/svg_scan.h"

#include <cctype>
#include <cstring>

namespace {

constexpr size_t SHOWN = 60;  // characters of a reference shown in a message

struct Text {
  const uint8_t* data;
  size_t size;

  char at(size_t i) const { return i < size ? static_cast<char>(data[i]) : '\0'; }
  // Whether `word` stands at i, letters compared without regard to case.
  bool has(size_t i, const char* word) const {
    for (size_t k = 0; word[k] != '\0'; ++k) {
      if (std::tolower(static_cast<unsigned char>(at(i + k))) != word[k]) return false;
    }
    return true;
  }
  size_t skip_space(size_t i) const {
    while (i < size && std::isspace(data[i])) ++i;
    return i;
  }
};

// A reference that stays inside the document: a fragment or inline data.
bool is_inside(const Text& t, size_t i) {
  i = t.skip_space(i);
  return t.at(i) == '#' || t.has(i, "data:");
}

// The reference starting at i, up to its closing quote, bracket or space.
std::string reference_at(const Text& t, size_t i) {
  std::string what;
  while (i < t.size && what.size() < SHOWN) {
    const char c = t.at(i++);
    if (c == '"' || c == '\'' || c == ')' || c == '>' || c == '\n') break;
    what += c;
  }
  return what;
}

// The text from i up to `end` (included when `keep_end`), or to the end.
std::string statement_at(const Text& t, size_t i, char end, bool keep_end) {
  std::string what;
  while (i < t.size && what.size() < SHOWN) {
    const char c = t.at(i++);
    if (c == end) {
      if (keep_end) what += c;
      break;
    }
    what += c;
  }
  return what;
}

}  // namespace

int page_svg_outside_reference(const uint8_t* data, size_t size, std::string* what) {
  const Text t{data, size};
  for (size_t i = 0; i < size; ++i) {
    if (t.has(i, "href")) {
      size_t j = t.skip_space(i + 4);
      if (t.at(j) != '=') continue;
      j = t.skip_space(j + 1);
      if (t.at(j) == '"' || t.at(j) == '\'') ++j;
      if (!is_inside(t, j)) {
        *what = reference_at(t, t.skip_space(j));
        return 1;
      }
    } else if (t.has(i, "url(")) {
      size_t j = t.skip_space(i + 4);
      if (t.at(j) == '"' || t.at(j) == '\'') ++j;
      if (!is_inside(t, j)) {
        *what = reference_at(t, t.skip_space(j));
        return 1;
      }
    } else if (t.has(i, "@import")) {
      *what = statement_at(t, i, ';', false);
      return 1;
    } else if (t.has(i, "<!entity")) {
      for (size_t j = i + 8; j < size && t.at(j) != '>'; ++j) {
        if (t.has(j, "system") || t.has(j, "public")) {
          *what = statement_at(t, i, '>', true);
          return 1;
        }
      }
    }
  }
  return 0;
}
