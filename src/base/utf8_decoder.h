// SPDX-License-Identifier: MIT
// UTF-8 bytes that arrive in pieces, turned into UTF-16: how the messages
// reach a Windows console, which shows every letter only through its UTF-16
// call (windows_console.cpp). A piece may end inside a letter's bytes, so the
// decoder keeps an unfinished sequence for the next piece.
//
// Malformed input is shown, never dropped: every maximal part of a sequence
// that cannot go on (a stray continuation byte, C0, C1, F5 to FF, a
// sequence cut by a byte that does not continue it, an overlong form, a
// surrogate, a value above U+10FFFF) becomes one U+FFFD, and the byte that
// broke the sequence is read again as the start of the next. Plain code,
// the same on every platform, so that its tests run anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Utf8Decoder {
  uint32_t code_point = 0;  // the bits of the sequence so far
  int needed = 0;           // continuation bytes still to come
  uint8_t lower = 0x80;     // the range the next continuation byte must fall in
  uint8_t upper = 0xBF;
};

// Appends the UTF-16 form of bytes[0..n-1] to *text; a sequence that the
// piece leaves unfinished waits in *decoder.
void utf8_decode(Utf8Decoder* decoder, const uint8_t* bytes, size_t n, std::u16string* text);

// The end of the text: an unfinished sequence becomes U+FFFD.
void utf8_finish(Utf8Decoder* decoder, std::u16string* text);
