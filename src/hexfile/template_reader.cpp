// SPDX-License-Identifier: MIT
#include "hexfile/template_reader.h"

#include <cstring>

TemplateReader::TemplateReader(const uint8_t* data, size_t size)
    : cur_(data), end_(data + size), ended_(true) {
  end_at_text_end();
}

TemplateReader::TemplateReader(ByteSource& file) : cur_(buffer_), end_(buffer_), file_(&file) {}

TemplateReader::~TemplateReader() = default;

// Nothing behind a Ctrl-Z is ever delivered, so the buffered text may as
// well end there; each block is searched for it once.
void TemplateReader::end_at_text_end() {
  if (cur_ == end_) return;
  const auto* ctrl_z =
      static_cast<const uint8_t*>(std::memchr(cur_, TEXT_END, static_cast<size_t>(end_ - cur_)));
  if (ctrl_z != nullptr) {
    end_ = ctrl_z;
    ended_ = true;
  }
}

// Keeps the characters not yet delivered (fewer than MAX_WHOLE_LINE) at the start
// of the buffer and reads more behind them, so that a line of up to MAX_WHOLE_LINE
// characters is always found whole in the buffer.
bool TemplateReader::refill() {
  if (ended_ || error_) return false;
  const size_t kept = static_cast<size_t>(end_ - cur_);
  std::memmove(buffer_, cur_, kept);
  cur_ = buffer_;
  end_ = buffer_ + kept;
  const int64_t got = file_->read(buffer_ + kept, BUFFER_SIZE - kept);
  if (got < 0) {
    error_ = true;
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  const uint8_t* fresh = end_;
  end_ += got;
  // Only the new bytes can hold a Ctrl-Z.
  const uint8_t* from = cur_;
  cur_ = fresh;
  end_at_text_end();
  cur_ = from;
  return true;
}

LineStatus TemplateReader::next_part_rest(const char** data, size_t* length) {
  for (;;) {
    // A file's text is looked at a buffer at a time; a text in memory is
    // looked at through a window of the same size, so both give the same
    // parts.
    const size_t n = static_cast<size_t>(end_ - cur_);
    const size_t window = n < BUFFER_SIZE ? n : BUFFER_SIZE;
    const auto* lf =
        window == 0 ? nullptr : static_cast<const uint8_t*>(std::memchr(cur_, '\n', window));
    *data = reinterpret_cast<const char*>(cur_);
    *length = 0;
    if (lf != nullptr) {
      size_t size = static_cast<size_t>(lf - cur_);
      // A CR directly before the LF belongs to the line end.
      if (size > 0 && cur_[size - 1] == '\r') --size;
      cur_ = lf + 1;
      *length = size;
      line_start_ = true;
      return LINE_COMPLETE;
    }
    if (error_) return LINE_ERROR;
    if (ended_ && window == n) {
      cur_ = end_;
      *length = n;
      const bool nothing = n == 0 && line_start_;
      line_start_ = true;
      return nothing ? LINE_NONE : LINE_LAST;
    }
    if (!ended_ && n < MAX_WHOLE_LINE) {
      refill();
      continue;
    }
    // A CR at the end of what is looked at may be the start of a line end:
    // it waits for the byte after it.
    const size_t ready = cur_[window - 1] == '\r' ? window - 1 : window;
    cur_ += ready;
    *length = ready;
    line_start_ = false;
    return LINE_PART;
  }
}

LineStatus TemplateReader::skip_rest() {
  const char* data;
  size_t length;
  for (;;) {
    const LineStatus status = next_part(&data, &length);
    if (status != LINE_PART) return status;
  }
}

LineStatus TemplateReader::read_line(std::string* line) {
  line->clear();
  const char* data;
  size_t length;
  for (;;) {
    const LineStatus status = next_part(&data, &length);
    line->append(data, length);
    if (status != LINE_PART) return status;
  }
}
