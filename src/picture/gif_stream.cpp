// SPDX-License-Identifier: MIT
#include "picture/gif_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "base/memory.h"

namespace {

constexpr int32_t MAX_CODES = 4096;
constexpr size_t READ_CHUNK = 65536;

class Failure {
 public:
  Failure(char* reason, size_t size) : reason_(reason), size_(size) {}
  int operator()(const char* why) const {
    if (size_ > 0) {
      const size_t n = std::min(std::strlen(why), size_ - 1);
      std::memcpy(reason_, why, n);
      reason_[n] = '\0';
    }
    return VIPS_MODULE_FAILED;
  }

 private:
  char* reason_;
  size_t size_;
};

// The file's bytes in order, through calls->read.
class Input {
 public:
  explicit Input(const VipsModuleCalls* calls) : calls_(calls), buffer_(READ_CHUNK) {}

  // The next byte: true, or false at the end or on a failure (failed()).
  bool byte(uint8_t* out) {
    if (at_ == end_ && !fill()) return false;
    *out = buffer_[at_++];
    return true;
  }

  bool bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!byte(out + i)) return false;
    }
    return true;
  }

  bool failed() const { return failed_; }

 private:
  bool fill() {
    if (failed_) return false;
    const int64_t got = calls_->read(calls_->context, buffer_.data(), buffer_.size());
    if (got < 0) failed_ = true;
    if (got <= 0) return false;
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  const VipsModuleCalls* calls_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, end_ = 0;
  bool failed_ = false;
};

// Skips sub-blocks up to the empty one that ends them.
bool skip_blocks(Input& in) {
  for (;;) {
    uint8_t n = 0;
    if (!in.byte(&n)) return false;
    if (n == 0) return true;
    uint8_t skipped[255];
    if (!in.bytes(skipped, n)) return false;
  }
}

// The frame's data sub-blocks as a stream of LZW codes, least significant
// bit first.
class Codes {
 public:
  explicit Codes(Input& in) : in_(in) {}

  // The next code of `width` bits: true, or false where the data ends.
  bool next(int width, int32_t* code) {
    while (bits_ < width) {
      if (left_ == 0) {
        if (ended_ || !in_.byte(&left_)) return false;
        if (left_ == 0) {
          ended_ = true;  // the terminator: the data's end
          return false;
        }
      }
      uint8_t b = 0;
      if (!in_.byte(&b)) return false;
      --left_;
      held_ |= static_cast<uint32_t>(b) << bits_;
      bits_ += 8;
    }
    *code = static_cast<int32_t>(held_ & ((1u << width) - 1));
    held_ >>= width;
    bits_ -= width;
    return true;
  }

 private:
  Input& in_;
  uint8_t left_ = 0;  // bytes left in the sub-block
  bool ended_ = false;
  uint32_t held_ = 0;
  int bits_ = 0;
};

// The LZW decoder: the colour indices of the frame, in order.
class Lzw {
 public:
  explicit Lzw(int minimum) : minimum_(minimum), clear_(1 << minimum) { reset(); }

  // Up to `n` indices into out; how many (fewer only where the data ends:
  // its end code, or no more data), or -1 for a code the table does not
  // hold.
  int64_t take(Codes& codes, uint8_t* out, int64_t n) {
    int64_t got = 0;
    while (got < n) {
      if (pending_ > 0) {
        const int64_t k = std::min<int64_t>(pending_, n - got);
        std::memcpy(out + got, stack_ + pending_ - k, static_cast<size_t>(k));
        // The stack holds the string backwards: its top is the string's first index.
        std::reverse(out + got, out + got + k);
        pending_ -= static_cast<int32_t>(k);
        got += k;
        continue;
      }
      if (done_) break;
      int32_t code = 0;
      if (!codes.next(width_, &code) || code == clear_ + 1) {
        done_ = true;
        break;
      }
      if (code == clear_) {
        reset();
        continue;
      }
      if (previous_ < 0) {  // the first code after a clear: an index itself
        if (code >= clear_) return -1;
        stack_[pending_++] = static_cast<uint8_t>(code);
        previous_ = code;
        first_ = static_cast<uint8_t>(code);
        continue;
      }
      int32_t c = code;
      if (code > next_ || (code == next_ && next_ >= MAX_CODES)) return -1;
      if (code == next_) {  // the string of previous, and its own first index
        stack_[pending_++] = first_;
        c = previous_;
      }
      while (c >= clear_) {
        stack_[pending_++] = suffix_[c];
        c = prefix_[c];
      }
      stack_[pending_++] = static_cast<uint8_t>(c);
      first_ = static_cast<uint8_t>(c);
      if (next_ < MAX_CODES) {
        prefix_[next_] = static_cast<int16_t>(previous_);
        suffix_[next_] = first_;
        ++next_;
        if (next_ == (1 << width_) && width_ < 12) ++width_;
      }
      previous_ = code;
    }
    return got;
  }

 private:
  void reset() {
    width_ = minimum_ + 1;
    next_ = clear_ + 2;
    previous_ = -1;
  }

  int minimum_;
  int32_t clear_;
  int width_ = 0;
  int32_t next_ = 0;
  int32_t previous_ = -1;
  uint8_t first_ = 0;
  bool done_ = false;
  int16_t prefix_[MAX_CODES] = {};
  uint8_t suffix_[MAX_CODES] = {};
  uint8_t stack_[MAX_CODES + 1] = {};
  int32_t pending_ = 0;  // indices on the stack, not yet taken
};

struct Frame {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  uint8_t palette[256][4] = {};  // RGBA
  int32_t colours = 0;
};

// The rows of an interlaced frame in the order they are stored: every
// eighth from 0, every eighth from 4, every fourth from 2, every second from 1.
int32_t stored_row(int32_t k, int32_t height) {
  const int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int32_t in_pass = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
    if (k < in_pass) return starts[pass] + k * steps[pass];
    k -= in_pass;
  }
  return -1;
}

}  // namespace

int gif_stream_decode(const VipsModuleCalls* calls, char* reason, size_t reason_size) {
  const Failure fail(reason, reason_size);
  Input in(calls);
  auto cut = [&]() {
    return fail(in.failed() ? "the file cannot be read" : "the GIF file is cut short");
  };
  uint8_t head[13];
  if (!in.bytes(head, sizeof head)) return cut();
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) {
    return fail("not a GIF file");
  }
  const int32_t screen_width = load_le16(head + 6), screen_height = load_le16(head + 8);
  uint8_t global[256][3] = {};
  int32_t global_colours = 0;
  if ((head[10] & 0x80) != 0) {
    global_colours = 2 << (head[10] & 7);
    if (!in.bytes(&global[0][0], 3 * static_cast<size_t>(global_colours))) return cut();
  }

  // Up to the first image descriptor; the last graphic control extension
  // before it gives the transparent index.
  int32_t transparent = -1;
  uint8_t descriptor[9];
  for (;;) {
    uint8_t introducer = 0;
    if (!in.byte(&introducer)) return cut();
    if (introducer == 0x3B) return fail("the GIF file holds no image");
    if (introducer == 0x2C) {
      if (!in.bytes(descriptor, sizeof descriptor)) return cut();
      break;
    }
    if (introducer != 0x21) return fail("the GIF file holds a block of no known kind");
    uint8_t label = 0;
    if (!in.byte(&label)) return cut();
    if (label == 0xF9) {
      uint8_t size = 0, control[4];
      if (!in.byte(&size)) return cut();
      if (size >= 4) {
        if (!in.bytes(control, 4)) return cut();
        transparent = (control[0] & 1) != 0 ? control[3] : -1;
        uint8_t rest[255];
        if (!in.bytes(rest, size - 4u)) return cut();
      } else {
        uint8_t rest[4];
        if (!in.bytes(rest, size)) return cut();
      }
    }
    if (!skip_blocks(in)) return cut();
  }

  Frame f;
  f.left = load_le16(descriptor);
  f.top = load_le16(descriptor + 2);
  f.width = load_le16(descriptor + 4);
  f.height = load_le16(descriptor + 6);
  f.interlaced = (descriptor[8] & 0x40) != 0;
  if ((descriptor[8] & 0x80) != 0) {
    f.colours = 2 << (descriptor[8] & 7);
    for (int32_t i = 0; i < f.colours; ++i) {
      uint8_t rgb[3];
      if (!in.bytes(rgb, 3)) return cut();
      std::memcpy(f.palette[i], rgb, 3);
    }
  } else {
    f.colours = global_colours;
    for (int32_t i = 0; i < f.colours; ++i) std::memcpy(f.palette[i], global[i], 3);
  }
  if (f.colours == 0) return fail("the GIF file has no colour table for its image");
  // At the transparent index (0, 0, 0, 0); past the table opaque black.
  for (int32_t i = 0; i < 256; ++i) {
    if (i >= f.colours) std::memset(f.palette[i], 0, 3);
    f.palette[i][3] = 255;
  }
  if (transparent >= 0) std::memset(f.palette[transparent], 0, 4);
  uint8_t minimum = 0;
  if (!in.byte(&minimum)) return cut();
  if (minimum < 1 || minimum > 8) return fail("the GIF file's image data is damaged");

  const int32_t width = std::max(screen_width, f.left + f.width);
  const int32_t height = std::max(screen_height, f.top + f.height);
  const VipsModuleHeader header = {width, height, 1};
  VipsModulePlan plan = {1, 1};
  if (calls->plan(calls->context, &header, &plan) != 0) return VIPS_MODULE_STOPPED;
  if (f.width == 0 || f.height == 0) return fail("the GIF file's image has no pixels");
  if (calls->begin(calls->context, width, height) != 0) return VIPS_MODULE_STOPPED;

  const size_t row_bytes = 4 * static_cast<size_t>(width);
  Block<uint8_t> row = allocate_zeroed<uint8_t>(row_bytes);
  // An interlaced frame's even rows and one odd row, or one row.
  Block<uint8_t> indices = allocate_zeroed<uint8_t>(
      static_cast<size_t>(f.width) *
      (f.interlaced ? static_cast<size_t>((f.height + 1) / 2) + 1 : 1));
  std::unique_ptr<Lzw> lzw(new (std::nothrow) Lzw(minimum));
  if (!row || !indices || !lzw) return fail("out of memory");
  Codes codes(in);
  auto blank = [&]() {
    std::memset(row.get(), 0, row_bytes);
    return calls->rows(calls->context, row.get(), 1) == 0;
  };
  auto frame_row = [&](const uint8_t* index) {
    std::memset(row.get(), 0, row_bytes);
    uint8_t* out = row.get() + 4 * static_cast<size_t>(f.left);
    for (int32_t c = 0; c < f.width; ++c) std::memcpy(out + 4 * c, f.palette[index[c]], 4);
    return calls->rows(calls->context, row.get(), 1) == 0;
  };
  auto take = [&](uint8_t* out, int64_t n) -> int {
    const int64_t got = lzw->take(codes, out, n);
    if (got < 0) return fail("the GIF file's image data is damaged");
    if (got < n) return cut();
    return 0;
  };

  for (int32_t r = 0; r < f.top; ++r) {
    if (!blank()) return VIPS_MODULE_STOPPED;
  }
  if (f.interlaced) {
    // The first three passes hold the even rows, the last the odd ones in
    // order: the even rows are kept until the odd row after each comes.
    uint8_t* odd = indices.get() + static_cast<size_t>((f.height + 1) / 2) * f.width;
    auto even = [&](int32_t r) { return indices.get() + static_cast<size_t>(r / 2) * f.width; };
    int32_t shown = 0;
    for (int32_t k = 0; k < f.height; ++k) {
      const int32_t r = stored_row(k, f.height);
      const int status = take(r % 2 == 0 ? even(r) : odd, f.width);
      if (status != 0) return status;
      if (r % 2 == 0) continue;
      if (!frame_row(even(r - 1)) || !frame_row(odd)) return VIPS_MODULE_STOPPED;
      shown = r + 1;
    }
    if (shown < f.height && !frame_row(even(shown))) return VIPS_MODULE_STOPPED;
  } else {
    for (int32_t r = 0; r < f.height; ++r) {
      const int status = take(indices.get(), f.width);
      if (status != 0) return status;
      if (!frame_row(indices.get())) return VIPS_MODULE_STOPPED;
    }
  }
  for (int32_t r = f.top + f.height; r < height; ++r) {
    if (!blank()) return VIPS_MODULE_STOPPED;
  }
  return 0;  // what follows the first frame is not read
}
