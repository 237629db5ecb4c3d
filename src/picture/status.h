// SPDX-License-Identifier: MIT
// The status codes of src/picture, one numbering for the whole module: 0 for
// success, then the reader's faults (picture.h), which the decoder's answer
// carries too (pixel_stream.h), the faults of a size read from a file's
// first bytes (header_fields.h), and those of the answer's reader itself.
#pragma once

constexpr int PICTURE_OK = 0;

// The reader: read_picture, and a FAIL record of the decoder's answer.
constexpr int PICTURE_ERR_UNREADABLE = 1;  // not a picture, truncated, corrupt: the reason tells
constexpr int PICTURE_ERR_TOO_LARGE = 2;   // beyond the bounds, by the size the file states
constexpr int PICTURE_ERR_NOMEM = 3;
constexpr int PICTURE_ERR_SVG_NOT_READ = 4;  // an SVG, which the Windows reader does not draw
constexpr int PICTURE_ERR_NO_CODEC = 5;      // the system has no decoder for the format

// A size read from the file's first bytes.
constexpr int PICTURE_ERR_HEADER_DAMAGED = 6;    // the size is not where the format keeps it
constexpr int PICTURE_ERR_HEADER_CUT_SHORT = 7;  // a JPEG's data ends before its end marker

// The reader of the decoder's answer.
constexpr int PICTURE_ERR_STREAM_CUT = 8;        // the stream ended, or a read failed, before
                                                 // the answer was whole
constexpr int PICTURE_ERR_STREAM_MALFORMED = 9;  // the answer breaks the format or the bounds
constexpr int PICTURE_ERR_STREAM_NO_MEMORY = 10; // the reader cannot have the picture's memory
