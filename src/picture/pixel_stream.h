// SPDX-License-Identifier: MIT
// The decoder's answer: how corvane-fit's picture decoder, a process of its
// own (decoder_main.cpp), hands back what it decoded, written as it decodes;
// and the reader of it in corvane-fit, which trusts nothing in it.
//
// The answer is a sequence of records, each a tag of four ASCII letters, the
// length of its payload (32 bits, little-endian) and the payload:
//
//   INFO  24 bytes, six 32-bit little-endian integers: the picture's width
//         and height as the file stores them, its EXIF orientation (1 to
//         8), the width and height of the picture sent (shrunk, or drawn at
//         the size it is placed at; not yet turned upright), and 0.
//   ROWS  whole rows of the picture sent, the top row first, four bytes a
//         pixel (red, green, blue, alpha; sRGB, not premultiplied): a
//         multiple of 4 x the sent width, at most MAX_ROWS_PAYLOAD bytes.
//   DONE  no payload: every row has been sent.
//   FAIL  12 + n bytes: a PICTURE_ERR status, the stored width and height
//         (0 when not known) as 32-bit little-endian integers, and n bytes
//         of text (at most MAX_FAIL_TEXT): the reason, or for
//         PICTURE_ERR_TOO_LARGE the size as the file states it.
//
// A whole answer is INFO, ROWS up to the last row, DONE and the end of the
// stream; or FAIL, after an INFO and rows or not, and the end. Anything else
// is malformed: the reader says so and keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fit/place.h"
#include "picture/picture.h"

constexpr size_t STREAM_HEADER_BYTES = 8;
constexpr size_t STREAM_INFO_BYTES = 24;
constexpr size_t STREAM_FAIL_BYTES = 12;           // before its text
constexpr size_t MAX_ROWS_PAYLOAD = size_t{1} << 20;  // at least one row of the widest picture
constexpr size_t MAX_FAIL_TEXT = 400;

// What the reader accepts in an INFO record.
struct StreamBounds {
  int32_t max_side = 0;           // on either side, stored or sent
  int64_t max_stored_pixels = 0;  // as the file stores it
  int64_t max_sent_pixels = 0;    // as it is sent: what the reader allocates
  bool sent_within_stored = true; // a raster picture is never sent larger than it is stored
};

// Reads up to n bytes of the answer into dst: the bytes read, 0 at its end,
// -1 on a failure.
using StreamRead = int64_t (*)(void* context, uint8_t* dst, size_t n);

// Reads a whole answer. 0 with the picture sent in *image and the stored
// size and orientation in *info; the status of a FAIL record, with its text
// in *reason (control characters made spaces) and its size in *info; or a
// PICTURE_ERR_STREAM status with what went wrong in *reason. *image is
// untouched unless 0. The reader never holds more than one picture of
// bounds.max_sent_pixels.
int read_pixel_stream(StreamRead read, void* context, const StreamBounds& bounds, RgbaImage* image,
                      PictureInfo* info, std::string* reason);

// Writes an answer record by record through `write` (true when every byte
// went). Each function returns 0, or -1 when a write failed.
using StreamWrite = bool (*)(void* context, const uint8_t* data, size_t n);

class StreamWriter {
 public:
  StreamWriter(StreamWrite write, void* context) : write_(write), context_(context) {}

  int info(int32_t stored_width, int32_t stored_height, int32_t orientation, int32_t width,
           int32_t height);
  // `count` rows of the width given to info(), back to back.
  int rows(const uint8_t* pixels, int32_t count);
  int done();
  int fail(int status, int32_t stored_width, int32_t stored_height, const std::string& text);

 private:
  int record(const char* tag, const uint8_t* payload, size_t n);

  StreamWrite write_;
  void* context_;
  size_t row_bytes_ = 0;
};
