// SPDX-License-Identifier: MIT
// The SVG check decides on the parsed document: a reference counts however
// it is written (a character reference, an entity, a CSS escape, another
// encoding), what is loaded is refused and what is never loaded is not; the
// document's own size and its element count are bound.
#include <gtest/gtest.h>

#include <string>

#include "picture/svg_check.h"

namespace {

// Feeds small SVG documents to check_svg and compares the verdict and the text it reports. The
// first test covers references: what would be fetched must be found after XML, CSS and data:
// decoding, while fragments and plain words pass. The second covers the declared size and the
// number of elements at their limits. Most documents are built by svg, which sets a body between
// this opening tag and its end tag; base64 wraps one document for nesting inside another.
constexpr const char* HEAD = "<svg xmlns='http://www.w3.org/2000/svg' "
                             "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='30'>";

// The body goes in as it is, without escaping, so a case can pass entities, CDATA or even broken
// markup. The size is a fixed 40 x 30, well within the limits, which leaves the body to decide the
// verdict.
std::string svg(const std::string& body) { return HEAD + body + "</svg>"; }

std::string base64(const std::string& in) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // Three bytes are packed into 24 bits and read out as four groups of six. The cast to an
    // unsigned byte comes first, as a negative char would otherwise set bits above its own eight.
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    // A missing second or third byte is written as '='. For "Ma" the bits are 0x4D6100, giving the
    // digits 19, 22 and 4 and then the padding: "TWE=".
    out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? digits[v & 63] : '=';
  }
  return out;
}

TEST(SvgCheck, RefusesWhatWouldBeLoadedHoweverItIsWritten) {
  // Once this is in base64, the outer document holds nothing but a data: reference. The file path
  // can be reported only if the nested document is decoded and checked as well.
  const std::string outside_svg = svg("<image href='file:///etc/passwd'/>");
  struct Case {
    const char* name;
    std::string svg;
    SvgVerdict verdict;
    // The text is the reference after decoding, not as it was written: &#102; is "f", and the CSS
    // escapes \75 and \69 are "u" and "i", so "@\69mport" is reported as "@import". For an
    // external entity it is the declaration, with its single quotes turned into double ones.
    std::string what;
  } cases[] = {
      {"a fragment and a link", svg("<use href='#a'/><a href='https://example.org/'><rect/></a>"),
       SvgVerdict::OK, ""},
      {"url() in text, words alone", svg("<text>url(x.png) @import</text>"), SvgVerdict::OK, ""},
      {"url() of a fragment", svg("<rect fill='url(#g)' style='filter: url(\"#f\")'/>"),
       SvgVerdict::OK, ""},
      {"the doctype's identifiers",
       "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
       "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>" + svg("<rect/>"),
       SvgVerdict::OK, ""},
      {"an internal entity", "<!DOCTYPE svg [<!ENTITY c '#00f'>]>" + svg("<rect fill='&c;'/>"),
       SvgVerdict::OK, ""},
      {"a nested PNG", svg("<image href='data:image/png;base64,iVBORw0KGgo='/>"), SvgVerdict::OK, ""},
      {"a nested SVG of its own", svg("<image href='data:image/svg+xml;base64," +
                                      base64(svg("<rect fill='url(#g)'/>")) + "'/>"),
       SvgVerdict::OK, ""},
      {"an image", svg("<image xlink:href='logo.png'/>"), SvgVerdict::OUTSIDE, "logo.png"},
      {"feImage", svg("<filter><feImage href='http://example.org/i.png'/></filter>"),
       SvgVerdict::OUTSIDE, "http://example.org/i.png"},
      {"a character reference", svg("<use href='&#102;ile:///x.svg#a'/>"), SvgVerdict::OUTSIDE,
       "file:///x.svg#a"},
      {"an entity", "<!DOCTYPE svg [<!ENTITY u 'other.svg#a'>]>" + svg("<use href='&u;'/>"),
       SvgVerdict::OUTSIDE, "other.svg#a"},
      {"an entity of elements", "<!DOCTYPE svg [<!ENTITY e \"<image href='x.png'/>\">]>" + svg("&e;"),
       SvgVerdict::OUTSIDE, "x.png"},
      {"an attribute default of the doctype",
       "<!DOCTYPE svg [<!ATTLIST image href CDATA 'x.png'>]>" + svg("<image/>"),
       SvgVerdict::OUTSIDE, "x.png"},
      {"a CSS escape in a presentation attribute", svg("<rect mask='\\75 rl(m.svg#m)'/>"),
       SvgVerdict::OUTSIDE, "m.svg#m"},
      {"URL in capitals, split by a comment", svg("<rect style='fill:/**/URL( \"p.svg\" )'/>"),
       SvgVerdict::OUTSIDE, "p.svg"},
      {"a style sheet's url()", svg("<style><![CDATA[rect { clip-path: url(c.svg#c) }]]></style>"),
       SvgVerdict::OUTSIDE, "c.svg#c"},
      {"a style sheet's @import", svg("<style>@\\69mport url(s.css);</style>"), SvgVerdict::OUTSIDE,
       "@import url(s.css)"},
      {"a font", svg("<style>@font-face { src: url(f.woff) }</style>"), SvgVerdict::OUTSIDE,
       "f.woff"},
      {"XInclude", svg("<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='o.svg'/>"),
       SvgVerdict::OUTSIDE, "o.svg"},
      {"a style sheet instruction", "<?xml-stylesheet href='s.css' type='text/css'?>" + svg(""),
       SvgVerdict::OUTSIDE, "s.css"},
      {"an external parameter entity", "<!DOCTYPE svg [<!ENTITY % p SYSTEM 'p.dtd'> %p;]>" + svg(""),
       SvgVerdict::OUTSIDE, "<!ENTITY % p SYSTEM \"p.dtd\">"},
      {"an external entity with a public identifier",
       "<!DOCTYPE svg [<!ENTITY e PUBLIC '-//x//EN' 'e.xml'>]>" + svg("&e;"), SvgVerdict::OUTSIDE,
       "<!ENTITY e PUBLIC \"-//x//EN\" \"e.xml\">"},
      {"a nested SVG that refers outside",
       svg("<image href='data:image/svg+xml;base64," + base64(outside_svg) + "'/>"),
       SvgVerdict::OUTSIDE, "file:///etc/passwd"},
      {"a nested SVG, percent-encoded",
       svg("<image href='data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22%3E"
           "%3Cimage href=%22x.png%22/%3E%3C/svg%3E'/>"),
       SvgVerdict::OUTSIDE, "x.png"},
      {"a nested picture of a type not on the list",
       svg("<image href='data:image/x-portable-anymap;base64,UDYK'/>"), SvgVerdict::OUTSIDE,
       "data:image/x-portable-anymap;base64,UDYK"},
      {"a nested picture of no type", svg("<image href='data:;base64,UDYK'/>"),
       SvgVerdict::OUTSIDE, "data:;base64,UDYK"},
      {"UTF-16", "", SvgVerdict::OUTSIDE, "file:///u16"},
      {"not well-formed", svg("<rect></svg>"), SvgVerdict::NOT_XML, "line 1: "},
  };
  // The UTF-16 case: the same document in another encoding, with its mark.
  const std::string text = svg("<image href='file:///u16'/>");
  // The UTF-16 case is found by its position, second from the end, so cases added to the table
  // must go before it and "not well-formed" must stay last.
  std::string& utf16 = cases[sizeof cases / sizeof cases[0] - 2].svg;
  utf16 = "\xFF\xFE";
  // A zero after each character makes little-endian UTF-16, matching the mark FF FE. This holds
  // because the text is plain ASCII. The braces build a string of two characters; parentheses
  // would mean a count and a fill character.
  for (char c : text) utf16 += std::string{c, '\0'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvgCheck check;
    // The limits are 65535 for a side and 201,326,592 for the pixels. The 40 x 30 documents of
    // this table stay far below both, so size plays no part in their verdicts.
    const int status = check_svg(reinterpret_cast<const uint8_t*>(c.svg.data()), c.svg.size(),
                                 65535, 201326592, &check);
    EXPECT_EQ(status, c.verdict == SvgVerdict::OK ? 0 : 1);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(c.verdict)) << check.what;
    // rfind from position 0 tests for a prefix, and an empty expected text is a prefix of
    // anything.
    EXPECT_EQ(check.what.rfind(c.what, 0), 0u) << check.what;
    // Equal lengths turn the prefix into an exact match, and for an accepted document they prove
    // that nothing was reported. Broken XML is left out because the rest of its message is more
    // than the table spells out.
    if (c.verdict != SvgVerdict::NOT_XML) {
      EXPECT_EQ(check.what.size(), c.what.size()) << check.what;
    }
  }
}

TEST(SvgCheck, BoundsTheDocumentsOwnSizeAndItsElements) {
  // 65535 x 3072 is 201,323,520 pixels and just fits, while 20000 x 20000 is 400,000,000 and fails
  // though each side is allowed. At 72 pixels an inch, 1000in is 72,000 and too wide. The viewBox
  // gives the size where width is missing or a percentage. Beside a usable width and height, a
  // viewBox of 1e9 is accepted, but one of 1e999, beyond a double's range, is still refused.
  struct Case {
    std::string size;
    SvgVerdict verdict;
    // The size is reported in the document's own spelling, such as "1e30" or "1000in", and not as
    // converted pixels.
    std::string what;
  } cases[] = {
      {"width='65535' height='3072'", SvgVerdict::OK, ""},
      {"width='65536' height='1'", SvgVerdict::TOO_LARGE, "65536 x 1"},
      {"width='20000' height='20000'", SvgVerdict::TOO_LARGE, "20000 x 20000"},
      {"width='1e30' height='30'", SvgVerdict::TOO_LARGE, "1e30 x 30"},
      {"width='1e999' height='30'", SvgVerdict::TOO_LARGE, "1e999 x 30"},
      {"width='100in' height='1in'", SvgVerdict::OK, ""},  // 7200 x 72 pixels
      {"width='1000in' height='1in'", SvgVerdict::TOO_LARGE, "1000in x 1in"},
      {"viewBox='0 0 1e9 1e9'", SvgVerdict::TOO_LARGE, "1e9 x 1e9"},
      {"width='100%' viewBox='0,0,70000,10'", SvgVerdict::TOO_LARGE, "70000 x 10"},
      {"width='40' height='30' viewBox='0 0 1e999 1'", SvgVerdict::TOO_LARGE, "1e999 x 1"},
      {"width='40' height='30' viewBox='0 0 1e9 1e9'", SvgVerdict::OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' " + c.size + "><rect/></svg>";
    SvgCheck check;
    check_svg(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), 65535, 201326592, &check);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(c.verdict)) << check.what;
    EXPECT_EQ(check.what, c.what);
  }
  // Both sides of the limit are tried: exactly MAX_SVG_ELEMENTS must pass, and one more must be
  // refused.
  for (int32_t elements : {MAX_SVG_ELEMENTS, MAX_SVG_ELEMENTS + 1}) {
    SCOPED_TRACE(elements);
    std::string doc = svg("");
    std::string rects;
    // Counting starts at 1 because the root svg element counts too, so a total of n elements needs
    // n - 1 rects.
    for (int32_t i = 1; i < elements; ++i) rects += "<rect/>";
    // The closing "</svg>" is 6 characters long, so this puts the rects inside the root, just
    // before its end tag.
    doc.insert(doc.size() - 6, rects);
    SvgCheck check;
    check_svg(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), 65535, 201326592, &check);
    EXPECT_EQ(static_cast<int>(check.verdict),
              static_cast<int>(elements > MAX_SVG_ELEMENTS ? SvgVerdict::TOO_MANY : SvgVerdict::OK));
  }
}

}  // namespace
