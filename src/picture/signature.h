// SPDX-License-Identifier: MIT
// A picture's format from its first bytes (the list in picture.h), and the
// size that those bytes declare where the format puts it at the start. Plain
// memory work: corvane-fit uses it before any decoder sees the file, the
// decoder for the pictures nested in an SVG.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PictureFormat { UNKNOWN, JPEG, PNG, WEBP, GIF, TIFF, HEIF, SVG, BMP };

// The bytes that tell a format: an SVG's <svg> element is looked for this
// far, past an XML declaration, comments and a doctype.
constexpr size_t SIGNATURE_BYTES = 4096;

PictureFormat picture_signature(const uint8_t* data, size_t n);

const char* picture_format_name(PictureFormat format);

// The width and height declared in data[0..n-1], the file's first bytes:
// PNG's IHDR, GIF's logical screen, WebP's VP8, VP8L or VP8X header, the
// first frame header of a JPEG when it lies within them, and a BMP's info
// header (its absolute values: a negative height is a picture stored top
// row first). False when they do not hold it (TIFF, HEIF and SVG never do:
// their decoder reads the size).
bool picture_declared_size(PictureFormat format, const uint8_t* data, size_t n, int64_t* width,
                           int64_t* height);
