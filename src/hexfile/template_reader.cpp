#include "hexfile/template_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

TemplateReader::TemplateReader(const uint8_t* data, size_t size)
    : cur_(data), end_(data + size), ended_(true) {}

TemplateReader::TemplateReader(int fd) : cur_(buffer_), end_(buffer_), fd_(fd) {}

TemplateReader::~TemplateReader() = default;

bool TemplateReader::refill() {
  if (ended_ || error_) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer_, BUFFER_SIZE);
  } while (got < 0 && errno == EINTR);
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
  return true;
}

LineStatus TemplateReader::read_line(std::string* line) {
  line->clear();
  for (;;) {
    if (cur_ == end_ && !refill()) {
      if (error_) return LINE_ERROR;
      return line->empty() ? LINE_NONE : LINE_LAST;
    }
    const size_t n = static_cast<size_t>(end_ - cur_);
    const auto* lf = static_cast<const uint8_t*>(std::memchr(cur_, '\n', n));
    const uint8_t* stop = lf != nullptr ? lf : end_;
    const auto* ctrl_z =
        static_cast<const uint8_t*>(std::memchr(cur_, TEXT_END, static_cast<size_t>(stop - cur_)));
    if (ctrl_z != nullptr) {
      // The text ends here, even inside a line; nothing after it is read.
      line->append(reinterpret_cast<const char*>(cur_), static_cast<size_t>(ctrl_z - cur_));
      cur_ = end_ = ctrl_z;
      ended_ = true;
      return line->empty() ? LINE_NONE : LINE_LAST;
    }
    line->append(reinterpret_cast<const char*>(cur_), static_cast<size_t>(stop - cur_));
    if (lf != nullptr) {
      cur_ = lf + 1;
      // The line holds every byte since its start, so a CR at its end stood
      // directly before the LF: it belongs to the line end.
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return LINE_COMPLETE;
    }
    cur_ = end_;
  }
}
