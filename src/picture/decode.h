// SPDX-License-Identifier: MIT
// Inside the picture reader: the formats on the list, and the decoder behind
// them (libvips, or none in a build without it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"

enum class PictureFormat { UNKNOWN, JPEG, PNG, WEBP, GIF, TIFF, HEIF, SVG, BMP };

const char* picture_format_name(PictureFormat format);

// More than MAX_INPUT_PIXELS pixels or MAX_INPUT_SIDE on a side.
bool picture_too_large(int64_t width, int64_t height);

// Decodes `data`, whose signature is that of `format`, as read_picture
// describes (its statuses, its *info, its *reason).
int decode_picture(PictureFormat format, const std::vector<uint8_t>& data,
                   const Placement& placement, RgbaImage* image, PictureInfo* info,
                   std::string* reason);
