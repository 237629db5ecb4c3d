// SPDX-License-Identifier: MIT
// Bytes read from an open file descriptor, which the source does not own: the
// one way the readers (the bitmap byte stream, the template reader) reach a
// file. What the file allows is noted once, when the source is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"

class ByteSource {
 public:
  explicit ByteSource(int fd) : fd_(fd) {
    seekable_ = platform_position(fd, &start_);
    size_known_ = platform_regular_size(fd, &size_);
  }

  // False for a file that cannot seek (a pipe); read_at must not be used.
  bool seekable() const { return seekable_; }
  // Where the file stood when the source was made (0 when it cannot seek).
  uint64_t start() const { return start_; }
  // The file's length, when it is a regular file.
  bool size(uint64_t* length) const {
    if (size_known_) *length = size_;
    return size_known_;
  }

  // Up to n bytes, from where the file stands or from `position`. The bytes
  // read, 0 at the end of the file, -1 on a read error.
  int64_t read(uint8_t* dst, size_t n) { return platform_read(fd_, dst, n); }
  int64_t read_at(uint8_t* dst, size_t n, uint64_t position) {
    return platform_read_at(fd_, dst, n, position);
  }

 private:
  int fd_;
  bool seekable_ = false;
  uint64_t start_ = 0;
  bool size_known_ = false;
  uint64_t size_ = 0;
};
