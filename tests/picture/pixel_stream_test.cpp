// SPDX-License-Identifier: MIT
// The decoder's answer as corvane-fit reads it: a whole answer gives the
// picture; every other answer (cut anywhere, out of order, beyond the
// bounds, of unknown records) is refused with *image untouched, and a FAIL
// record's text reaches the user as one plain line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture/pixel_stream.h"

namespace {

// Runs the stream's writer and reader against each other through plain memory. StreamWriter pushes
// its bytes through append into a Memory, and read_pixel_stream pulls bytes back through take,
// which advances at and can be held to short reads by step. Well-formed answers come from
// StreamWriter; answers that must break a rule are put together by hand with record, info and cat.
// Each test goes through read, which starts from a fresh Memory and a sentinel width, so a refusal
// that wrote to the image shows up.
struct Memory {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  size_t step = 0;  // at most this many bytes a read (0: all there is)
};

bool append(void* context, const uint8_t* data, size_t n) {
  auto* m = static_cast<Memory*>(context);
  m->bytes.insert(m->bytes.end(), data, data + n);
  return true;
}

int64_t take(void* context, uint8_t* dst, size_t n) {
  auto* m = static_cast<Memory*>(context);
  // The position moves by the clamped count and so cannot pass the size, which keeps this unsigned
  // subtraction from wrapping. Once all bytes are taken the count is 0, and that 0 is how the
  // reader learns the answer has ended.
  n = std::min(n, m->bytes.size() - m->at);
  if (m->step > 0) n = std::min(n, m->step);
  if (n > 0) std::memcpy(dst, m->bytes.data() + m->at, n);  // an empty answer has no data()
  m->at += n;
  return static_cast<int64_t>(n);
}

StreamBounds bounds() {
  // The bounds are small and set apart so that a case can break one alone: 1000 x 201 is 201,000
  // stored pixels, over 200,000, though neither side passes 1000. The picture from whole fits,
  // with 120,000 pixels stored and 12 sent.
  StreamBounds b;
  b.max_side = 1000;
  b.max_stored_pixels = 200000;
  b.max_sent_pixels = 100;
  b.sent_within_stored = true;
  return b;
}

// A whole answer: a 400 x 300 picture sent as 4 x 3, pixel i of value i.
std::vector<uint8_t> whole(int32_t orientation = 6) {
  Memory m;
  StreamWriter w(append, &m);
  w.info(400, 300, orientation, 4, 3);
  std::vector<uint8_t> pixels(48);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  // Two rows of 4 pixels at 4 bytes each are 32 bytes, so the last row starts at offset 32.
  // Splitting the rows over two calls makes the reader go on with a picture it has begun.
  w.rows(pixels.data(), 2);
  w.rows(pixels.data() + 32, 1);
  w.done();
  return m.bytes;
}

struct Read {
  int status = 99;
  RgbaImage image;
  PictureInfo info;
  std::string reason;
};

Read read(const std::vector<uint8_t>& bytes, size_t step = 0, StreamBounds b = bounds()) {
  Memory m{bytes, 0, step};
  Read r;
  r.image.width = -7;  // the sentinel: untouched unless the answer is whole
  r.status = read_pixel_stream(take, &m, b, &r.image, &r.info, &r.reason);
  return r;
}

// Lowest byte first, whatever the host's own order: 400 is 0x190 and becomes 90 01 00 00.
std::vector<uint8_t> le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A record is a four-byte tag, the payload's length as le32 and then the payload, so an empty DONE
// takes 8 bytes. The length is taken from the payload itself; a case with a wrong length therefore
// passes a payload of that wrong length.
std::vector<uint8_t> record(const char* tag, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r(tag, tag + 4);
  const std::vector<uint8_t> n = le32(static_cast<uint32_t>(payload.size()));
  r.insert(r.end(), n.begin(), n.end());
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// The tests pass six values: stored width and height, orientation, sent width and height, and the
// reserved field, 24 bytes in all. The cast keeps a negative value's bits, so -4 goes out as FC FF
// FF FF.
std::vector<uint8_t> info(std::vector<int32_t> v) {
  std::vector<uint8_t> p;
  for (int32_t x : v) {
    const std::vector<uint8_t> b = le32(static_cast<uint32_t>(x));
    p.insert(p.end(), b.begin(), b.end());
  }
  return record("INFO", p);
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PixelStream, AWholeAnswerGivesThePictureHoweverItIsRead) {
  // Reads of 1 and 5 bytes end inside tags, lengths and pixels, so the reader has to collect short
  // reads instead of taking one for the end.
  for (size_t step : {size_t{0}, size_t{1}, size_t{5}}) {
    SCOPED_TRACE(step);
    const Read r = read(whole(), step);
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_EQ(r.info.width, 400);
    EXPECT_EQ(r.info.height, 300);
    EXPECT_EQ(r.info.orientation, 6);
    // These two are ASSERTs because the loop below indexes 4 x 3 x 4 = 48 bytes, which a picture
    // of another size might not have.
    ASSERT_EQ(r.image.width, 4);
    ASSERT_EQ(r.image.height, 3);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(r.image.pixels[i], i) << "byte " << i;
  }
}

TEST(PixelStream, AnAnswerCutAnywhereIsRefused) {
  const std::vector<uint8_t> bytes = whole();
  // The lengths run from 0, an empty answer, to one byte short of the whole. Among them is the cut
  // just before DONE, where every row has arrived and the answer must still be refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const Read r = read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    EXPECT_EQ(r.status, PICTURE_ERR_STREAM_CUT);
    EXPECT_EQ(r.image.width, -7);
    EXPECT_FALSE(r.reason.empty());
  }
}

TEST(PixelStream, AMalformedAnswerIsRefused) {
  const std::vector<uint8_t> good_info = info({400, 300, 1, 4, 3, 0});
  // One row of the 4 x 3 picture is 16 bytes and all three are 48, which lets the cases below stop
  // short of the last row or run past it.
  const std::vector<uint8_t> row(16, 9), three_rows(48, 9);
  const std::vector<uint8_t> done = record("DONE", {});
  // Many of these answers also lack DONE, yet are expected to be MALFORMED and not CUT: a bad
  // record must be judged when it is read, before the missing rest is noticed. A FAIL payload is
  // three numbers (status, width, height) and then the text, so the one with 401 letters is 413
  // bytes long.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    StreamBounds bounds;
  } cases[] = {
      {"rows before INFO", cat({record("ROWS", row), good_info}), bounds()},
      {"a record of no known kind", cat({good_info, record("PXLS", row)}), bounds()},
      {"a second INFO", cat({good_info, good_info}), bounds()},
      {"an INFO of a wrong length", record("INFO", std::vector<uint8_t>(20)), bounds()},
      {"a stored side beyond the bound", info({1001, 1, 1, 1, 1, 0}), bounds()},
      {"stored pixels beyond the bound", info({1000, 201, 1, 1, 1, 0}), bounds()},
      {"a stored size of 0", info({0, 300, 1, 1, 1, 0}), bounds()},
      {"sent pixels beyond the bound", info({400, 300, 1, 11, 10, 0}), bounds()},
      {"sent larger than stored", info({3, 3, 1, 4, 3, 0}), bounds()},
      {"a negative sent size", info({400, 300, 1, -4, 3, 0}), bounds()},
      {"orientation 0", info({400, 300, 0, 4, 3, 0}), bounds()},
      {"orientation 9", info({400, 300, 9, 4, 3, 0}), bounds()},
      {"the reserved field set", info({400, 300, 1, 4, 3, 1}), bounds()},
      {"a part of a row", cat({good_info, record("ROWS", std::vector<uint8_t>(15))}), bounds()},
      {"an empty ROWS", cat({good_info, record("ROWS", {})}), bounds()},
      {"rows beyond the picture", cat({good_info, record("ROWS", three_rows), record("ROWS", row)}),
       bounds()},
      {"DONE before the last row", cat({good_info, record("ROWS", row), done}), bounds()},
      {"DONE with a payload", cat({good_info, record("ROWS", three_rows), record("DONE", {1})}),
       bounds()},
      {"bytes after DONE", cat({good_info, record("ROWS", three_rows), done, {0}}), bounds()},
      {"FAIL of an unknown status", record("FAIL", cat({le32(7), le32(0), le32(0)})), bounds()},
      {"FAIL too short", record("FAIL", le32(1)), bounds()},
      {"FAIL too long", record("FAIL", cat({le32(1), le32(0), le32(0), std::vector<uint8_t>(401, 'x')})),
       bounds()},
      {"bytes after FAIL", cat({record("FAIL", cat({le32(1), le32(0), le32(0)})), {0}}), bounds()},
  };
  StreamBounds svg = bounds();
  svg.sent_within_stored = false;
  // CUT is the passing result here: the INFO was accepted, and the reader then ran out of bytes.
  // With sent_within_stored left true, the same record is MALFORMED, as the case in the table
  // shows.
  EXPECT_EQ(read(info({3, 3, 1, 4, 3, 0}), 0, svg).status, PICTURE_ERR_STREAM_CUT)
      << "an SVG may be drawn larger than it is stored";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.bytes, 0, c.bounds);
    EXPECT_EQ(r.status, PICTURE_ERR_STREAM_MALFORMED) << r.reason;
    EXPECT_EQ(r.image.width, -7);
    EXPECT_FALSE(r.reason.empty());
  }
}

TEST(PixelStream, AFailRecordIsItsStatusAndItsTextAsOnePlainLine) {
  // Each control character turns into one space: the line feed, the escape byte and the closing
  // 0x7f, which leaves a trailing space. The printable "[2J" after the escape byte stays in the
  // text.
  struct Case {
    int status;
    std::string text, reason;
  } cases[] = {
      {PICTURE_ERR_UNREADABLE, "Not a JPEG file", "Not a JPEG file"},
      {PICTURE_ERR_UNREADABLE, "line one\nline\x1b[2Jtwo\x7f", "line one line [2Jtwo "},
      {PICTURE_ERR_TOO_LARGE, "1e30 x 30", "1e30 x 30"},
      {PICTURE_ERR_NOMEM, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Memory m;
    StreamWriter w(append, &m);
    w.info(400, 300, 1, 4, 3);  // a FAIL may come after INFO and rows
    w.rows(std::vector<uint8_t>(16).data(), 1);
    // The size given with the failure must replace the 400 x 300 that INFO announced. The row
    // already sent must not reach the image, whose width is still expected to be -7.
    w.fail(c.status, 16384, 12289, c.text);
    const Read r = read(m.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.info.width, 16384);
    EXPECT_EQ(r.info.height, 12289);
    EXPECT_EQ(r.image.width, -7);
  }
}

TEST(PixelStream, RowsComeInRecordsWithinTheBound) {
  // 65,535 pixels a row (256 KiB) fit four rows a record.
  Memory m;
  StreamWriter w(append, &m);
  w.info(65535, 9, 1, 65535, 9);
  std::vector<uint8_t> pixels(4 * size_t{65535} * 9, 3);
  w.rows(pixels.data(), 9);
  w.done();
  size_t records = 0;
  for (size_t at = 0; at < m.bytes.size(); ++records) {
    uint32_t n;
    // The length sits 4 bytes into the header, at an offset that need not be aligned, hence
    // memcpy. It is copied in the host's byte order, so the walk relies on a little-endian
    // machine.
    std::memcpy(&n, m.bytes.data() + at + 4, 4);
    EXPECT_LE(n, MAX_ROWS_PAYLOAD);
    at += STREAM_HEADER_BYTES + n;
  }
  EXPECT_EQ(records, 1u + 3u + 1u);  // INFO, 4 + 4 + 1 rows, DONE
  StreamBounds b = bounds();
  // The picture is read back under raised bounds, since its sides and its 589,815 pixels are
  // beyond those of bounds(). Stored and sent sizes are equal, which sent_within_stored permits.
  b.max_side = 65535;
  b.max_stored_pixels = b.max_sent_pixels = 65535 * 9;
  EXPECT_EQ(read(m.bytes, 0, b).status, 0);
}

}  // namespace
