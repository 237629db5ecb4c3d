// SPDX-License-Identifier: MIT
// What an SVG document would make its renderer load, decided on the parsed
// document: libxml2, the parser the renderer uses, decodes it in any
// encoding it declares, with character references and internal entities
// replaced, and CSS escapes are undone, so a reference counts however it is
// written. In the decoder (corvane-fit-vips.so), which links libxml2.
//
// Loaded from outside, so refused:
//   - an href or xlink:href on any element but <a> (a link, never loaded)
//     that is neither "#fragment" nor a nested picture on the list: image,
//     use, feImage, pattern and gradient templates, fonts, XInclude...;
//   - a CSS url() that is neither url(#fragment) nor such a nested picture,
//     in any attribute without a namespace (fill, stroke, filter, mask,
//     clip-path, marker, style ...) or in a <style> element; any @import;
//   - an xml-stylesheet processing instruction, an external entity
//     (SYSTEM or PUBLIC, general or parameter);
//   - a nested data: picture of a type not on the list: PNG, JPEG and GIF
//     (which the renderer hands to that type's loader alone), and SVG,
//     which is checked by these same rules.
// Never loaded, so accepted: <a href>, text (url() in a <text> is words),
// the doctype's public and system identifiers (the DTD is not read).
//
// The size: the root element's width and height (px, in, cm, mm, pt, pc,
// em, ex; a percentage or none takes the viewBox's) must be finite numbers
// within the bounds; a viewBox must hold finite numbers. And at most
// MAX_SVG_ELEMENTS elements, which the renderer holds as a tree of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A renderer's tree takes about 2 KiB an element: 200,000 stay well within
// the decoder's memory (a drawing from an editor has a few thousand).
constexpr int32_t MAX_SVG_ELEMENTS = 200000;

enum class SvgVerdict {
  OK,
  OUTSIDE,       // `what`: the reference, at most 60 characters
  TOO_LARGE,     // `what`: the size as the file states it, "W x H"
  TOO_MANY,      // more than MAX_SVG_ELEMENTS elements
  NOT_XML,       // `what`: the parser's first error
};

struct SvgCheck {
  SvgVerdict verdict = SvgVerdict::OK;
  std::string what;
};

// Checks the SVG document in data[0..size-1] against the bounds of its
// own size. 0 when it may be rendered; otherwise 1 with *check telling.
int check_svg(const uint8_t* data, size_t size, int32_t max_side, int64_t max_pixels,
              SvgCheck* check);

// The first reference in the document to anything outside it, by the rules
// above. 0 when there is none; otherwise 1 with the reference, cut to 60
// characters, in *what.
int svg_outside_reference(const uint8_t* data, size_t size, std::string* what);
