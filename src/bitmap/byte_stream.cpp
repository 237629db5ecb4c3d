// SPDX-License-Identifier: MIT
#include "bitmap/byte_stream.h"

#include <cstdlib>
#include <cstring>

ByteStream::ByteStream(const uint8_t* data, size_t size)
    : begin_(data), cur_(data), end_(data + size), size_known_(true), size_(size) {}

ByteStream::ByteStream(ByteSource& file) : file_(&file) {
  buffer_ = static_cast<uint8_t*>(std::malloc(BUFFER_SIZE));
  begin_ = cur_ = end_ = buffer_;
  seekable_ = file.seekable();
  base_ = file.start();
  size_known_ = file.size(&size_);
}

ByteStream::~ByteStream() { std::free(buffer_); }

bool ByteStream::size(uint64_t* length) const {
  if (!size_known_) return false;
  *length = size_;
  return true;
}

// Fills the buffer from the current position. False at the end of the data,
// on a read error, and when no buffer could be had.
bool ByteStream::refill() {
  if (file_ == nullptr || buffer_ == nullptr) return false;
  uint64_t position = tell();
  const int64_t got = seekable_ ? file_->read_at(buffer_, BUFFER_SIZE, position)
                                : file_->read(buffer_, BUFFER_SIZE);
  if (got <= 0) return false;
  base_ = position;
  begin_ = cur_ = buffer_;
  end_ = buffer_ + got;
  return true;
}

int ByteStream::get_slow() {
  if (at_end_ || !refill()) {
    at_end_ = true;
    return -1;
  }
  return *cur_++;
}

int ByteStream::read(uint8_t* dst, size_t n) {
  while (n > 0) {
    size_t available = static_cast<size_t>(end_ - cur_);
    if (available == 0) {
      if (at_end_ || !refill()) {
        at_end_ = true;
        return -1;
      }
      continue;
    }
    size_t take = available < n ? available : n;
    std::memcpy(dst, cur_, take);
    cur_ += take;
    dst += take;
    n -= take;
  }
  return 0;
}

int ByteStream::seek(uint64_t position) {
  if (!seekable_ || position > static_cast<uint64_t>(INT64_MAX)) return -1;
  at_end_ = false;
  overshoot_ = 0;
  if (position >= base_ && position - base_ <= static_cast<uint64_t>(end_ - begin_)) {
    cur_ = begin_ + (position - base_);
    return 0;
  }
  if (file_ == nullptr) {
    // Past the end of a memory block: the next read reports the end.
    cur_ = end_;
    overshoot_ = position - base_ - static_cast<uint64_t>(end_ - begin_);
    return 0;
  }
  // Outside the buffered window: the next read refills at the new position.
  base_ = position;
  begin_ = cur_ = end_ = buffer_;
  return 0;
}
