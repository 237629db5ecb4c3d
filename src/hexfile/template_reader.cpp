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

bool TemplateReader::refill() {
  if (ended_ || error_) return false;
  const int64_t got = file_->read(buffer_, BUFFER_SIZE);
  if (got < 0) {
    error_ = true;
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  cur_ = buffer_;
  end_ = buffer_ + got;
  end_at_text_end();
  return true;
}

LineStatus TemplateReader::next_line(const char** data, size_t* length) {
  // The commonest case: the whole line and its LF are buffered.
  const size_t n = static_cast<size_t>(end_ - cur_);
  const auto* lf =
      n == 0 ? nullptr : static_cast<const uint8_t*>(std::memchr(cur_, '\n', n));
  if (lf != nullptr) {
    const char* line = reinterpret_cast<const char*>(cur_);
    size_t size = static_cast<size_t>(lf - cur_);
    // A CR directly before the LF belongs to the line end.
    if (size > 0 && line[size - 1] == '\r') --size;
    cur_ = lf + 1;
    *data = line;
    *length = size;
    return LINE_COMPLETE;
  }
  // The line goes on past the buffered text: put its pieces together.
  pieces_.assign(reinterpret_cast<const char*>(cur_), n);
  cur_ = end_;
  for (;;) {
    if (!refill()) {
      *data = pieces_.data();
      *length = pieces_.size();
      if (error_) return LINE_ERROR;
      return pieces_.empty() ? LINE_NONE : LINE_LAST;
    }
    const size_t m = static_cast<size_t>(end_ - cur_);
    lf = static_cast<const uint8_t*>(std::memchr(cur_, '\n', m));
    const uint8_t* stop = lf != nullptr ? lf : end_;
    pieces_.append(reinterpret_cast<const char*>(cur_), static_cast<size_t>(stop - cur_));
    if (lf != nullptr) {
      cur_ = lf + 1;
      // The pieces hold every byte since the line's start, so a CR at their
      // end stood directly before the LF.
      if (!pieces_.empty() && pieces_.back() == '\r') pieces_.pop_back();
      *data = pieces_.data();
      *length = pieces_.size();
      return LINE_COMPLETE;
    }
    cur_ = end_;
  }
}

LineStatus TemplateReader::read_line(std::string* line) {
  const char* data;
  size_t length;
  const LineStatus status = next_line(&data, &length);
  line->assign(data, length);
  return status;
}
