// SPDX-License-Identifier: MIT
#include "base/byte_sink.h"

#include "base/platform.h"

ByteSink::ByteSink(int fd) : fd_(fd) {}

ByteSink::ByteSink(std::string* out) : out_(out) {}

ByteSink::~ByteSink() { drain(); }

void ByteSink::drain() {
  size_t n = static_cast<size_t>(cur_ - buffer_);
  // The buffer is emptied before the failure check, so a failed sink still has room and later
  // writes are dropped here.
  cur_ = buffer_;
  if (n == 0 || failed_) return;
  passed_.add(buffer_, n);
  if (out_ != nullptr) {
    out_->append(buffer_, n);
  } else if (!platform_write_all(fd_, buffer_, n)) {
    failed_ = true;
  }
}

void ByteSink::write_slow(const char* data, size_t n) {
  drain();
  // The drain above keeps the bytes in order; 65535 bytes still fit the empty buffer, 65536 or
  // more bypass it.
  if (n < BUFFER_SIZE) {
    std::memcpy(cur_, data, n);
    cur_ += n;
    return;
  }
  if (failed_) return;
  passed_.add(data, n);
  if (out_ != nullptr) {
    out_->append(data, n);
  } else if (!platform_write_all(fd_, data, n)) {
    failed_ = true;
  }
}

bool ByteSink::flush() {
  drain();
  return !failed_;
}
