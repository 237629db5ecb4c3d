// SPDX-License-Identifier: MIT
#include "picture/pixel_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memory.h"

namespace {

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment.
// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit. The bytes 00 01 00 00 give 256.
uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// FF FF FF FF comes out as -1, so the callers' range checks see an oversized unsigned value as a
// negative one.
int32_t get_int(const uint8_t* p) { return static_cast<int32_t>(get_le32(p)); }

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool tag_is(const uint8_t* header, const char* tag) { return std::memcmp(header, tag, 4) == 0; }

// Reads exactly n bytes. 1 when they came, 0 when the stream ended before
// the first of them, -1 when it ended or failed part way (or failed at once).
int read_exactly(StreamRead read, void* context, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    const int64_t r = read(context, dst + got, n - got);
    // A count above what was asked for is taken as a failure: adding it would carry got past n.
    if (r < 0 || static_cast<uint64_t>(r) > n - got) return -1;
    // The end is clean only between records: a stream ending after 3 of 8 header bytes gives -1,
    // not 0.
    if (r == 0) return got == 0 ? 0 : -1;
    got += static_cast<size_t>(r);
  }
  return 1;
}

int malformed(std::string* reason, const char* what) {
  *reason = what;
  return PICTURE_ERR_STREAM_MALFORMED;
}

// After a last record: the stream must end there.
int expect_end(StreamRead read, void* context, std::string* reason) {
  uint8_t byte;
  const int64_t r = read(context, &byte, 1);
  if (r == 0) return 0;
  if (r < 0) {
    *reason = "the answer could not be read to its end";
    return PICTURE_ERR_STREAM_CUT;
  }
  return malformed(reason, "bytes after the end of the answer");
}

// Sides of at least 1 also keep the row size derived from the width above zero, which the ROWS
// checks divide by. The product is taken in 64 bits, since 65536 x 65536 does not fit in 32.
bool within(int32_t width, int32_t height, int32_t max_side, int64_t max_pixels) {
  return width >= 1 && height >= 1 && width <= max_side && height <= max_side &&
         static_cast<int64_t>(width) * height <= max_pixels;
}

// The text of a FAIL record, one line of printable characters.
std::string fail_text(const uint8_t* p, size_t n) {
  std::string text(reinterpret_cast<const char*>(p), n);
  for (char& c : text) {
    // Compared as unsigned: where char is signed, bytes from 0x80 up would count as below 0x20,
    // and UTF-8 text would be blanked.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return text;
}

}  // namespace

// Loops over the records, collecting everything in locals. *info and *image are written only once
// a FAIL or DONE has been checked and the stream has ended after it, so an answer that breaks off
// or is malformed leaves both as they were.
int read_pixel_stream(StreamRead read, void* context, const StreamBounds& bounds, RgbaImage* image,
                      PictureInfo* info, std::string* reason) {
  RgbaImage picture;
  size_t row_bytes = 0;
  int32_t rows_done = 0;
  bool have_info = false;
  int32_t stored_width = 0, stored_height = 0, orientation = 1;
  for (;;) {
    uint8_t header[STREAM_HEADER_BYTES];
    const int got = read_exactly(read, context, header, sizeof header);
    if (got <= 0) {
      *reason = got == 0 ? "the answer stopped before the picture was whole"
                         : "the answer was cut inside a record";
      return PICTURE_ERR_STREAM_CUT;
    }
    const uint32_t length = get_le32(header + 4);
    if (tag_is(header, "FAIL")) {
      // Checked before the read, because the payload goes into an array of exactly the largest
      // size, 12 + 400 bytes.
      if (length < STREAM_FAIL_BYTES || length > STREAM_FAIL_BYTES + MAX_FAIL_TEXT) {
        return malformed(reason, "a FAIL record of a wrong length");
      }
      uint8_t payload[STREAM_FAIL_BYTES + MAX_FAIL_TEXT];
      if (read_exactly(read, context, payload, length) != 1) {
        *reason = "the answer was cut inside a record";
        return PICTURE_ERR_STREAM_CUT;
      }
      const int32_t status = get_int(payload);
      // Only these three may be passed on: a status of 0 would tell the caller of success with no
      // picture in *image.
      if (status != PICTURE_ERR_UNREADABLE && status != PICTURE_ERR_TOO_LARGE &&
          status != PICTURE_ERR_NOMEM) {
        return malformed(reason, "a FAIL record of an unknown status");
      }
      const int32_t width = get_int(payload + 4), height = get_int(payload + 8);
      if (width < 0 || height < 0) return malformed(reason, "a FAIL record of a negative size");
      const int end = expect_end(read, context, reason);
      if (end != 0) return end;
      info->width = width;
      info->height = height;
      *reason = fail_text(payload + STREAM_FAIL_BYTES, length - STREAM_FAIL_BYTES);
      return status;
    }
    if (tag_is(header, "INFO")) {
      // Another INFO would replace the picture and its row size while rows_done still counted rows
      // of the first.
      if (have_info) return malformed(reason, "a second INFO record");
      if (length != STREAM_INFO_BYTES) return malformed(reason, "an INFO record of a wrong length");
      uint8_t p[STREAM_INFO_BYTES];
      if (read_exactly(read, context, p, sizeof p) != 1) {
        *reason = "the answer was cut inside a record";
        return PICTURE_ERR_STREAM_CUT;
      }
      stored_width = get_int(p);
      stored_height = get_int(p + 4);
      orientation = get_int(p + 8);
      const int32_t width = get_int(p + 12), height = get_int(p + 16);
      // Both sizes are checked before the allocation below, whose size comes from the stream.
      if (!within(stored_width, stored_height, bounds.max_side, bounds.max_stored_pixels)) {
        return malformed(reason, "a stored size beyond the bounds");
      }
      if (!within(width, height, bounds.max_side, bounds.max_sent_pixels) ||
          (bounds.sent_within_stored && (width > stored_width || height > stored_height))) {
        return malformed(reason, "a picture sent beyond the bounds");
      }
      if (orientation < 1 || orientation > 8 || get_int(p + 20) != 0) {
        return malformed(reason, "an INFO record of unknown values");
      }
      // A picture sent as 100 x 50 has rows of 400 bytes and takes 20000 in all.
      row_bytes = 4 * static_cast<size_t>(width);
      picture.width = width;
      picture.height = height;
      picture.pixels = allocate_zeroed<uint8_t>(row_bytes * static_cast<size_t>(height));
      if (!picture.pixels) return PICTURE_ERR_STREAM_NO_MEMORY;
      have_info = true;
      continue;
    }
    if (!have_info) return malformed(reason, "no INFO record first");
    if (tag_is(header, "ROWS")) {
      // With rows of 400 bytes, a length of 1200 is three rows, while 1000 is refused as it would
      // end inside one.
      if (length == 0 || length > MAX_ROWS_PAYLOAD || length % row_bytes != 0) {
        return malformed(reason, "a ROWS record of a wrong length");
      }
      const size_t count = length / row_bytes;
      // rows_done never passes the height, so the difference is not negative and the rows read
      // next end within the allocation.
      if (count > static_cast<size_t>(picture.height - rows_done)) {
        return malformed(reason, "rows beyond the picture");
      }
      uint8_t* at = picture.pixels.get() + static_cast<size_t>(rows_done) * row_bytes;
      if (read_exactly(read, context, at, length) != 1) {
        *reason = "the answer was cut inside a record";
        return PICTURE_ERR_STREAM_CUT;
      }
      rows_done += static_cast<int32_t>(count);
      continue;
    }
    if (tag_is(header, "DONE")) {
      if (length != 0) return malformed(reason, "a DONE record with a payload");
      if (rows_done != picture.height) return malformed(reason, "DONE before the last row");
      const int end = expect_end(read, context, reason);
      if (end != 0) return end;
      // The size as stored, which may differ from that of the picture sent; info->format is left
      // to the caller.
      info->width = stored_width;
      info->height = stored_height;
      info->orientation = orientation;
      *image = std::move(picture);
      return 0;
    }
    return malformed(reason, "a record of an unknown kind");
  }
}

int StreamWriter::record(const char* tag, const uint8_t* payload, size_t n) {
  uint8_t header[STREAM_HEADER_BYTES];
  std::memcpy(header, tag, 4);
  put_le32(header + 4, static_cast<uint32_t>(n));
  if (!write_(context_, header, sizeof header)) return -1;
  if (n > 0 && !write_(context_, payload, n)) return -1;
  return 0;
}

// Must come before rows(), which takes its row size from here. A width of zero or less leaves that
// at 0, and rows() then refuses.
int StreamWriter::info(int32_t stored_width, int32_t stored_height, int32_t orientation,
                       int32_t width, int32_t height) {
  uint8_t p[STREAM_INFO_BYTES] = {};
  const int32_t values[] = {stored_width, stored_height, orientation, width, height, 0};
  for (int i = 0; i < 6; ++i) put_le32(p + 4 * i, static_cast<uint32_t>(values[i]));
  row_bytes_ = 4 * static_cast<size_t>(width > 0 ? width : 0);
  return record("INFO", p, sizeof p);
}

int StreamWriter::rows(const uint8_t* pixels, int32_t count) {
  if (row_bytes_ == 0) return -1;
  // Rows of 4000 bytes go 262 to a record, so 600 of them are sent as 262, 262 and 76. At least
  // one row is taken, since with 0 the loop would never end.
  const size_t per_record = std::max<size_t>(1, MAX_ROWS_PAYLOAD / row_bytes_);
  size_t left = count > 0 ? static_cast<size_t>(count) : 0;
  while (left > 0) {
    const size_t n = std::min(left, per_record);
    if (record("ROWS", pixels, n * row_bytes_) != 0) return -1;
    pixels += n * row_bytes_;
    left -= n;
  }
  return 0;
}

int StreamWriter::done() { return record("DONE", nullptr, 0); }

int StreamWriter::fail(int status, int32_t stored_width, int32_t stored_height,
                       const std::string& text) {
  // Cut to the length the reader accepts, counted in bytes; a longer text would make the whole
  // record malformed there.
  const size_t n = std::min(text.size(), MAX_FAIL_TEXT);
  std::vector<uint8_t> p(STREAM_FAIL_BYTES + n);
  put_le32(p.data(), static_cast<uint32_t>(status));
  put_le32(p.data() + 4, static_cast<uint32_t>(stored_width));
  put_le32(p.data() + 8, static_cast<uint32_t>(stored_height));
  std::memcpy(p.data() + STREAM_FAIL_BYTES, text.data(), n);
  return record("FAIL", p.data(), p.size());
}
