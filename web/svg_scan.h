// SPDX-License-Identifier: MIT
// The page's check of an SVG document before the browser draws it: the
// references of corvane-fit's SVG check (picture/svg_check.h), found in the
// document's text as it stands, since the page has no XML parser of its
// own: an href or xlink:href that is neither "#fragment" nor "data:", a
// url(...) that is neither url(#fragment) nor a data: URL, an @import, and
// an external entity (SYSTEM or PUBLIC). Written so, as an editor writes
// them, a reference is named as corvane-fit names it. Text only: a
// reference spelt with character references or CSS escapes is not found,
// and an href on <a> or inside <text> counts; the browser draws a picture
// from an <img> without loading anything outside it either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 0 when the text holds none of those references; otherwise 1 with the
// first, cut to 60 characters, in *what.
int page_svg_outside_reference(const uint8_t* data, size_t size, std::string* what);
