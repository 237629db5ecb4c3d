// SPDX-License-Identifier: MIT
// Inside the picture reader: the decoder behind the formats on the list
// (on Linux a process of its own, child_decode.cpp; on Windows the system's
// own decoders, in this process, windows_decode.cpp; none in a build without
// either, no_decoder.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture/signature.h"

// The picture's file as the reader leaves it to a decoder: open at `fd`;
// one that seeks is read from its start, one that does not (a pipe) from
// where it stands, after the `head` that the reader took from it first.
struct PictureInput {
  int fd = -1;
  bool seekable = false;
  std::vector<uint8_t> head;  // empty for a file that seeks; for the Windows reader, the whole file
};

// Decodes the picture, whose signature is that of `format`, as read_picture
// describes (its statuses, its *info, its *reason).
int decode_picture(PictureFormat format, PictureInput& input, const Placement& placement,
                   RgbaImage* image, PictureInfo* info, std::string* reason);
