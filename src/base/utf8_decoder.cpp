// SPDX-License-Identifier: MIT
#include "base/utf8_decoder.h"

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

void append_code_point(uint32_t c, std::u16string* text) {
  if (c < 0x10000) {
    text->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    text->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    text->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void reset(Utf8Decoder* d) { *d = Utf8Decoder(); }

}  // namespace

void utf8_decode(Utf8Decoder* d, const uint8_t* bytes, size_t n, std::u16string* text) {
  for (size_t i = 0; i < n;) {
    const uint8_t b = bytes[i];
    if (d->needed == 0) {
      ++i;
      // The lead byte: how many bytes follow, and the tighter range of the
      // first of them that rules out overlong forms, surrogates and values
      // above U+10FFFF.
      if (b < 0x80) {
        text->push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        d->needed = 1;
        d->code_point = b & 0x1Fu;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) d->lower = 0xA0;
        if (b == 0xED) d->upper = 0x9F;
        d->needed = 2;
        d->code_point = b & 0x0Fu;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) d->lower = 0x90;
        if (b == 0xF4) d->upper = 0x8F;
        d->needed = 3;
        d->code_point = b & 0x07u;
      } else {
        text->push_back(REPLACEMENT);
      }
      continue;
    }
    if (b < d->lower || b > d->upper) {
      // The sequence breaks off here; this byte starts anew.
      reset(d);
      text->push_back(REPLACEMENT);
      continue;
    }
    ++i;
    d->lower = 0x80;
    d->upper = 0xBF;
    d->code_point = d->code_point << 6 | (b & 0x3Fu);
    if (--d->needed == 0) {
      append_code_point(d->code_point, text);
      reset(d);
    }
  }
}

void utf8_finish(Utf8Decoder* d, std::u16string* text) {
  if (d->needed != 0) text->push_back(REPLACEMENT);
  reset(d);
}
