// SPDX-License-Identifier: MIT
// The decoder's GIF reader: GIFs written here with a real LZW coder (the
// table grows to 12-bit codes and is cleared when full), each pixel's
// colour known, read back row by row; what it refuses, and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "picture/gif_stream.h"

namespace {

// LZW as GIF codes it: least significant bit first, a clear code first, the
// code width growing with the table, a clear code when it is full.
std::vector<uint8_t> lzw(const std::vector<uint8_t>& indices, int minimum) {
  // With a minimum of 8 the clear code is 256, the end code 257 and the first code free for a
  // table entry 258, so `next` starts at clear + 2 here and after a clear.
  const int clear = 1 << minimum;
  std::vector<uint8_t> out;
  uint32_t held = 0;
  int bits = 0, width = minimum + 1, next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  // Packs a code above the bits still held and moves out whole bytes, lowest first. At most 7 bits
  // wait between calls and a code has at most 12, so `held` carries no more than 19.
  auto put = [&](int code) {
    held |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(held));
      held >>= 8;
      bits -= 8;
    }
  };
  put(clear);
  int prefix = -1;
  for (uint8_t index : indices) {
    if (prefix < 0) {
      prefix = index;
      continue;
    }
    // The table maps a string's code and the index after it to the code of the longer string.
    // While a match is found, nothing is written and the string grows.
    const auto found = table.find({prefix, index});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    put(prefix);
    // Code 4095 is the last that 12 bits can hold. The clear code must go out before `width` is
    // reset, because the decoder narrows its codes after reading it.
    if (next == 4096) {
      put(clear);
      table.clear();
      width = minimum + 1;
      next = clear + 2;
    } else {
      table[{prefix, index}] = next++;
      // A decoder completes an entry one code later than the coder, so the width grows one entry
      // late. From 3 bits, entry 7 makes `next` 8 and changes nothing; entry 8 makes it 9, and the
      // next code has 4 bits.
      if (next > (1 << width) && width < 12) ++width;
    }
    prefix = index;
  }
  // The string still being matched when the indices run out has not been written yet. With no
  // indices the prefix is still -1, and the stream is a clear code and an end code.
  if (prefix >= 0) put(prefix);
  put(clear + 1);
  if (bits > 0) out.push_back(static_cast<uint8_t>(held));
  return out;
}

void add16(std::vector<uint8_t>& g, int v) {
  g.push_back(static_cast<uint8_t>(v));
  g.push_back(static_cast<uint8_t>(v >> 8));
}

// Splits data into GIF sub-blocks, a length byte and up to 255 bytes, ended by a block of length
// 0. 600 bytes become blocks of 255, 255 and 90; empty data gives the terminator alone.
void add_blocks(std::vector<uint8_t>& g, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    g.push_back(static_cast<uint8_t>(n));
    g.insert(g.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
             data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  g.push_back(0);
}

struct Gif {
  // The test cases fill this struct by position, so a field added or moved here shifts their
  // values.
  int screen_width = 0, screen_height = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool local_table = false;
  // -1 means no transparent colour, and no graphic control extension is then written.
  int transparent = -1;
  int colours = 256;  // indices, a power of two, 2 to 256
  bool second_frame = false;
  int table = 0;      // colours in the table, when fewer than the indices
};

// The product term keeps a row from being a mere shift of the one above, so misplaced rows show
// up. At (10, 3) with 4 colours: (70 + 9 + 6) % 4 = 1.
uint8_t index_at(int x, int y, int colours) { return static_cast<uint8_t>((x * 7 + y * 3 + x * y / 5) % colours); }

// Colour `i` of the table: of the local table when the frame has one.
std::vector<uint8_t> colour(int i, bool local) {
  // Values wrap to a byte: entry 100 has red 300 - 256 = 44 and green 155. The fixed blue of 77
  // marks a local table, as the small tables used here otherwise have a blue of at most 7.
  return {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(local ? 77 : i / 2)};
}

// The size field of a GIF colour table, where n stands for 2 << n entries: 0 for 2 colours, 1 for
// 4, 7 for 256.
int table_bits(int colours) {
  int n = 0;
  while ((2 << n) < colours) ++n;
  return n;
}

std::vector<uint8_t> write(const Gif& s) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  add16(g, s.screen_width);
  add16(g, s.screen_height);
  g.push_back(static_cast<uint8_t>(s.local_table ? 0 : 0x80 | table_bits(s.colours)));
  g.push_back(0);
  g.push_back(0);
  // A table smaller than the range of indices leaves some pixels pointing past its end, while the
  // code size below still follows `colours`.
  const int table = s.table > 0 ? s.table : s.colours;
  // Byte 10 follows the 6-byte signature and two 16-bit sizes. Its top bit announces a global
  // table and its low three bits give the size: 0x87 for 256 colours.
  g[10] = static_cast<uint8_t>(s.local_table ? 0 : 0x80 | table_bits(table));
  if (!s.local_table) {
    for (int i = 0; i < table; ++i) {
      const std::vector<uint8_t> c = colour(i, false);
      g.insert(g.end(), c.begin(), c.end());
    }
  }
  // A comment extension stands before the image, so the reader has to step over a block it has no
  // use for.
  const std::vector<uint8_t> comment = {'h', 'i'};
  g.push_back(0x21);
  g.push_back(0xFE);
  add_blocks(g, comment);
  if (s.transparent >= 0) {
    // A graphic control extension: 4 bytes of data, of which the first, 1, says that a transparent
    // index is given, then a delay of 0, the index and the terminator.
    for (int v : {0x21, 0xF9, 4, 1, 0, 0, s.transparent, 0}) g.push_back(static_cast<uint8_t>(v));
  }
  g.push_back(0x2C);
  for (int v : {s.left, s.top, s.width, s.height}) add16(g, v);
  g.push_back(static_cast<uint8_t>((s.interlaced ? 0x40 : 0) |
                                   (s.local_table ? 0x80 | table_bits(table) : 0)));
  if (s.local_table) {
    for (int i = 0; i < table; ++i) {
      const std::vector<uint8_t> c = colour(i, true);
      g.insert(g.end(), c.begin(), c.end());
    }
  }
  std::vector<int> order;
  if (s.interlaced) {
    // The four passes of an interlaced GIF as first row and step. 5 rows are stored as 0, 4, 2, 1,
    // 3; with 1 row the last three passes are empty.
    for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
      for (int y = start; y < s.height; y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < s.height; ++y) order.push_back(y);
  }
  std::vector<uint8_t> indices;
  // Rows are stored in pass order, but the index comes from the row's real position, so the
  // expected picture is the same with or without interlacing.
  for (int y : order) {
    for (int x = 0; x < s.width; ++x) indices.push_back(index_at(x, y, s.colours));
  }
  // GIF allows no minimum code size below 2, so 2 colours, which need 1 bit, are still coded with
  // 2.
  const int minimum = std::max(2, table_bits(s.colours) + 1);
  g.push_back(static_cast<uint8_t>(minimum));
  add_blocks(g, lzw(indices, minimum));
  if (s.second_frame) {  // all index 0: never shown
    g.push_back(0x2C);
    // This frame covers the first from the corner with entry 0, a pure green, so a reader that
    // went on to draw it would fail the pixel comparison.
    for (int v : {0, 0, s.width, s.height}) add16(g, v);
    g.push_back(0);
    g.push_back(static_cast<uint8_t>(minimum));
    add_blocks(g, lzw(std::vector<uint8_t>(static_cast<size_t>(s.width) * s.height, 0), minimum));
  }
  g.push_back(0x3B);
  return g;
}

// What the reader gives: the canvas, row by row.
struct Decoded {
  std::vector<uint8_t> data;
  size_t at = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int32_t rows = 0;
  int status = 0;
  std::string reason;
};

int64_t read_some(void* context, uint8_t* dst, size_t n) {
  auto* d = static_cast<Decoded*>(context);
  // The middle bound keeps the copy inside the data and makes the result 0 once everything has
  // been read, which is how the end of the input shows.
  n = std::min<size_t>({n, d->data.size() - d->at, 1000});  // in pieces, as a pipe gives them
  std::memcpy(dst, d->data.data() + d->at, n);
  d->at += n;
  return static_cast<int64_t>(n);
}

int plan(void*, const VipsModuleHeader* header, VipsModulePlan* p) {
  // A GIF carries no orientation, so upright is expected. An ASSERT cannot stand here, because it
  // returns void from a function that returns int.
  EXPECT_EQ(header->orientation, 1);
  *p = VipsModulePlan{1, 1};
  return 0;
}

int begin(void* context, int32_t width, int32_t height) {
  auto* d = static_cast<Decoded*>(context);
  // The width has to be known before rows arrive, since `rows` works out from it how many bytes to
  // copy.
  d->width = width;
  d->height = height;
  return 0;
}

int rows(void* context, const uint8_t* pixels, int32_t count) {
  auto* d = static_cast<Decoded*>(context);
  d->pixels.insert(d->pixels.end(), pixels, pixels + 4 * static_cast<size_t>(d->width) * count);
  d->rows += count;
  return 0;
}

Decoded decode(std::vector<uint8_t> gif) {
  Decoded d;
  d.data = std::move(gif);
  const VipsModuleCalls calls = {&d, read_some, plan, begin, rows};
  // Starts empty, so that a decode which writes no reason leaves an empty string to copy.
  char reason[256] = "";
  d.status = gif_stream_decode(&calls, reason, sizeof reason);
  d.reason = reason;
  return d;
}

TEST(GifStream, EveryPixelOfTheFirstFrameOnItsCanvas) {
  struct Case {
    const char* name;
    Gif gif;
  } cases[] = {
      {"a whole screen, 256 colours", {120, 90, 0, 0, 120, 90}},
      {"interlaced", {120, 90, 0, 0, 120, 90, true}},
      {"interlaced, 1 row", {17, 1, 0, 0, 17, 1, true}},
      {"interlaced, 2 rows", {17, 2, 0, 0, 17, 2, true}},
      {"interlaced, 5 rows", {17, 5, 0, 0, 17, 5, true}},
      {"interlaced, 9 rows", {17, 9, 0, 0, 17, 9, true}},
      {"interlaced, 30 rows, on a part of its screen", {40, 50, 3, 7, 30, 30, true}},
      {"a local table of 4 colours", {33, 20, 0, 0, 33, 20, false, true, -1, 4}},
      {"2 colours", {33, 20, 0, 0, 33, 20, false, false, -1, 2}},
      {"a transparent colour", {60, 40, 0, 0, 60, 40, false, false, 5, 16}},
      {"on a part of its screen", {50, 40, 7, 9, 30, 20}},
      {"reaching past its screen", {20, 20, 10, 5, 30, 25}},
      {"a second frame, not shown", {64, 48, 0, 0, 64, 48, false, false, -1, 256, true}},
      {"indices past a local table of 4", {33, 20, 0, 0, 33, 20, false, true, -1, 16, false, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gif& s = c.gif;
    const Decoded d = decode(write(s));
    ASSERT_EQ(d.status, 0) << d.reason;
    // The canvas grows to hold a frame that passes the screen's edge: a 20 x 20 screen with a 30 x
    // 25 frame at (10, 5) gives 40 x 30.
    const int32_t width = std::max(s.screen_width, s.left + s.width);
    const int32_t height = std::max(s.screen_height, s.top + s.height);
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    // The sizes and the row count are asserted before the loop because it indexes `pixels` by
    // them.
    ASSERT_EQ(d.rows, height);
    int wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        std::vector<uint8_t> want = {0, 0, 0, 0};
        const int fx = x - s.left, fy = y - s.top;
        if (fx >= 0 && fx < s.width && fy >= 0 && fy < s.height) {
          const int i = index_at(fx, fy, s.colours);
          // A transparent index leaves all four bytes 0, the same as canvas outside the frame. An
          // index past the table is expected as opaque black instead.
          if (i != s.transparent) {
            want = i < (s.table > 0 ? s.table : s.colours) ? colour(i, s.local_table)
                                                           : std::vector<uint8_t>{0, 0, 0};
            want.push_back(255);
          }
        }
        const uint8_t* got = d.pixels.data() + 4 * (static_cast<size_t>(y) * width + x);
        if (!std::equal(want.begin(), want.end(), got)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(GifStream, RefusesWhatIsNotAWholeFrame) {
  const std::vector<uint8_t> whole = write({120, 90, 0, 0, 120, 90});
  auto cut = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + n); };
  // 4 x 1 pixels of 2 colours, coded as a clear code (4) and then 7, which
  // no table holds right after a clear.
  const std::vector<uint8_t> bad_code = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 1, 0, 0x80, 0, 0,
                                         0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0,
                                         2, 1, 0x3C, 0, 0x3B};
  std::vector<uint8_t> no_table = write({20, 10, 0, 0, 20, 10});
  // Clears the flag in byte 10 while the 768 table bytes stay in place. Where the reader then
  // stops depends on those bytes, so the case expects just the start of a reason.
  no_table[10] &= 0x7F;  // the global table is then read as blocks
  const std::vector<uint8_t> no_image = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"cut in its header", cut(8), "the GIF file is cut short"},
      {"cut in its colour table", cut(100), "the GIF file is cut short"},
      {"cut in its image data", cut(whole.size() - 500), "the GIF file is cut short"},
      {"no image", no_image, "the GIF file holds no image"},
      {"no colour table", no_table, "the GIF file"},
      {"a code no table holds", bad_code, "the GIF file's image data is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.bytes);
    EXPECT_EQ(d.status, VIPS_MODULE_FAILED);
    // Matches the beginning of the reason, so a case may give a shorter text than the reader does.
    EXPECT_EQ(d.reason.rfind(c.reason, 0), 0u) << d.reason;
  }
}

}  // namespace
