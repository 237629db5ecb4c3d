// SPDX-License-Identifier: MIT
// UTF-8 to UTF-16 for the Windows console: every letter, however the text
// is cut into pieces, and every malformed sequence shown as U+FFFD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8_decoder.h"

namespace {

// The cuts are ascending byte offsets within the text: `cut - from` is unsigned, so a smaller one
// after a larger would wrap to a huge length.
std::u16string decoded_in_pieces(const std::string& bytes, const std::vector<size_t>& cuts) {
  // One decoder serves all the pieces, since a sequence begun in one may end in the next.
  Utf8Decoder decoder;
  std::u16string text;
  size_t from = 0;
  for (size_t cut : cuts) {
    utf8_decode(&decoder, reinterpret_cast<const uint8_t*>(bytes.data()) + from, cut - from, &text);
    from = cut;
  }
  utf8_decode(&decoder, reinterpret_cast<const uint8_t*>(bytes.data()) + from, bytes.size() - from,
              &text);
  // Only here is a sequence left incomplete known to be cut short, as the end of a piece may fall
  // inside a good one.
  utf8_finish(&decoder, &text);
  return text;
}

TEST(Utf8Decoder, GivesTheSameLettersWhereverThePiecesEnd) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xB3d" would
  // be one escape.
  struct Case {
    const char* name;
    std::string bytes;
    // One U+FFFD stands for the longest start of a valid sequence: E2 82 before "A" gives one, but
    // E0 80 AF gives three, as 80 cannot follow E0.
    std::u16string text;
  } cases[] = {
      {"ASCII with a line end", "ab\r\n", u"ab\r\n"},
      {"two-byte letters", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x85", u"\u0141\u00F3d\u017A \u0105"},
      {"three bytes", "\xE2\x82\xAC" "5", u"\u20AC" "5"},
      {"four bytes: a surrogate pair", "<\xF0\x9F\x98\x80>", u"<\xD83D\xDE00>"},
      {"the highest letter", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"C0, C1 and FF begin nothing", "\xC0\xAF\xC1\xBF\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"a surrogate coded as UTF-8", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a sequence broken by a letter", "\xE2\x82" "A", u"\uFFFD" "A"},
      {"a sequence broken by another lead byte", "\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9"},
      {"cut short at the end of the text", "ok\xF0\x9F\x98", u"ok\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded_in_pieces(c.bytes, {}), c.text);
    // Neither piece is empty: "a\x80z" is cut after bytes 1 and 2.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "cut after byte " << cut);
      EXPECT_EQ(decoded_in_pieces(c.bytes, {cut}), c.text);
    }
    std::vector<size_t> every;
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(decoded_in_pieces(c.bytes, every), c.text) << "one byte a piece";
  }
}

}  // namespace
