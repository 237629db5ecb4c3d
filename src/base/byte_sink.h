// SPDX-License-Identifier: MIT
// A buffered sink for the output file, or for memory in tests.
//
// Writes are collected in a buffer and passed on in large blocks. The first
// failure (a full disk) is remembered; later writes are dropped and
// failed() stays true, so a caller checks once, at the end, after flush().
// A caller that copies from an input of any length (the splicer) checks
// failed() as it goes, and stops reading at the first failure.
// The digest of everything passed on lets a caller read the file back and
// know it holds exactly those bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "base/digest.h"

class ByteSink {
 public:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;

  explicit ByteSink(int fd);           // writes to fd, which it does not own
  explicit ByteSink(std::string* out); // appends to *out
  ~ByteSink();
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void write(const char* data, size_t n) {
    if (n <= static_cast<size_t>(limit_ - cur_)) {
      std::memcpy(cur_, data, n);
      cur_ += n;
    } else {
      write_slow(data, n);
    }
  }
  void put(char c) {
    if (cur_ == limit_) drain();
    *cur_++ = c;
  }

  // Room for at least n bytes at the returned pointer (n <= BUFFER_SIZE);
  // commit(k) then keeps the first k of them.
  char* reserve(size_t n) {
    if (n > static_cast<size_t>(limit_ - cur_)) drain();
    return cur_;
  }
  void commit(size_t k) { cur_ += k; }

  // Passes everything buffered on. Returns false once anything has failed.
  bool flush();
  bool failed() const { return failed_; }
  // The length and digest of what has been passed on (all of it after flush()).
  const Digest& passed() const { return passed_; }

 private:
  void write_slow(const char* data, size_t n);
  void drain();

  int fd_ = -1;
  std::string* out_ = nullptr;
  char buffer_[BUFFER_SIZE];
  char* cur_ = buffer_;
  char* limit_ = buffer_ + BUFFER_SIZE;
  bool failed_ = false;
  Digest passed_;
};
