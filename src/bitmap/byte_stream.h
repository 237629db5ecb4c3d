// SPDX-License-Identifier: MIT
// A buffered, seekable stream of bytes: the bitmap reader's only source.
//
// It behaves as a binary-mode stdio stream does, at a fraction of the cost per
// byte:
//   - get() returns the next byte (0..255), or -1 at the end of the data. A
//     read error (EIO and the like) counts as the end. The end persists: every
//     later read reports it too, until a seek.
//   - A seek to any position at or past the end succeeds; the next read then
//     reports the end. Positions are 64-bit, so a skip of nearly 4 GiB or an
//     offset of 0xFFFFFFFF is an ordinary seek.
//   - A stream over a file that cannot seek (a pipe) fails every seek.
// The stream never owns the file (a ByteSource) or the memory it reads; a
// file stream owns its 64 KiB buffer (without one, every read reports the
// end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_source.h"

class ByteStream {
 public:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;

  // Reads `size` bytes of memory, which must outlive the stream.
  ByteStream(const uint8_t* data, size_t size);
  // Reads a file from where it stands.
  explicit ByteStream(ByteSource& file);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  int get() {
    if (cur_ < end_) return *cur_++;
    return get_slow();
  }

  // Copies the next n bytes to dst. Returns 0, or -1 when the data ends first
  // (what was there has then been consumed and the end is set).
  int read(uint8_t* dst, size_t n);

  // Moves forward by `distance` bytes from the current position. 0 or -1.
  int skip(uint64_t distance) {
    if (seekable_ && distance <= static_cast<size_t>(end_ - cur_)) {
      cur_ += distance;
      at_end_ = false;
      return 0;
    }
    return seek(tell() + distance);
  }

  // Moves to `position`, counted from the start of the data. 0 or -1.
  int seek(uint64_t position);

  // The current position, counted from the start of the data.
  uint64_t tell() const {
    return base_ + static_cast<uint64_t>(cur_ - begin_) + overshoot_;
  }

  // The total length of the data, when it is known (memory, a regular file).
  bool size(uint64_t* length) const;

 private:
  int get_slow();
  bool refill();

  const uint8_t* begin_ = nullptr;  // buffered data, at file offset base_
  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t base_ = 0;
  uint64_t overshoot_ = 0;  // a memory stream's distance past its end
  bool at_end_ = false;

  ByteSource* file_ = nullptr;  // null for a memory stream
  bool seekable_ = true;
  bool size_known_ = false;
  uint64_t size_ = 0;
  uint8_t* buffer_ = nullptr;
};
