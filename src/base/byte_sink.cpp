#include "base/byte_sink.h"

#include <unistd.h>

#include <cerrno>

ByteSink::ByteSink(int fd) : fd_(fd) {}

ByteSink::ByteSink(std::string* out) : out_(out) {}

ByteSink::~ByteSink() { drain(); }

namespace {

// Writes all n bytes, through partial writes and interruptions.
bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

void ByteSink::drain() {
  size_t n = static_cast<size_t>(cur_ - buffer_);
  cur_ = buffer_;
  if (n == 0 || failed_) return;
  if (out_ != nullptr) {
    out_->append(buffer_, n);
  } else if (!write_all(fd_, buffer_, n)) {
    failed_ = true;
  }
}

void ByteSink::write_slow(const char* data, size_t n) {
  drain();
  if (n < BUFFER_SIZE) {
    std::memcpy(cur_, data, n);
    cur_ += n;
    return;
  }
  if (failed_) return;
  if (out_ != nullptr) {
    out_->append(data, n);
  } else if (!write_all(fd_, data, n)) {
    failed_ = true;
  }
}

bool ByteSink::flush() {
  drain();
  return !failed_;
}
