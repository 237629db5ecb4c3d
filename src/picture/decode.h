// SPDX-License-Identifier: MIT
// Inside the picture reader: the decoder behind the formats on the list
// (on Linux a process of its own, child_decode.cpp; on Windows the system's
// own decoders, in this process, windows_decode.cpp; none in a build without
// either, no_decoder.cpp).
#pragma once

#include <algorithm>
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
  uint64_t start = 0;         // where a file that seeks stood when it was given
  std::vector<uint8_t> head;  // empty for a file that seeks; for the Windows reader, the first
                              // bytes of a file that seeks, the whole of a pipe
};

// The most bytes the Windows decoders take from memory (4 GiB, a DWORD's
// count), and one more: what the Windows reader reads of a pipe, to tell a
// larger one, which it refuses.
constexpr size_t WINDOWS_MOST_BYTES =
    static_cast<size_t>(std::min<uint64_t>(SIZE_MAX, uint64_t{UINT32_MAX} + 1));

// A picture of width x height refused as too large: its size in *info and,
// as the file states it, in *reason. PICTURE_ERR_TOO_LARGE.
int refuse_too_large(int64_t width, int64_t height, PictureInfo* info, std::string* reason);

// Up to `limit` bytes of `input`'s file after what input.head holds,
// appended to it. 0, or -1 with the reason.
int read_input_bytes(PictureInput& input, size_t limit, std::string* reason);

// Decodes the picture, whose signature is that of `format`, as read_picture
// describes (its statuses, its *info, its *reason).
int decode_picture(PictureFormat format, PictureInput& input, const Placement& placement,
                   RgbaImage* image, PictureInfo* info, std::string* reason);
