// SPDX-License-Identifier: MIT
// Reads the template, an Intel HEX text file, line by line as a text-mode
// stream delivers it, on every platform:
//   - LF ends a line; a CR directly followed by LF is part of that line end.
//     Any other CR is an ordinary character ("X\r\r\n" is the line "X\r").
//   - A Ctrl-Z (0x1A) ends the text wherever it stands, even inside a line.
//   - NUL and bytes 0x80 to 0xFF are ordinary characters.
//   - Lines may be of any length; they are read in parts (next_part).
// A read error counts as an error, never as the end of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/byte_source.h"

constexpr char TEXT_END = 0x1A;  // Ctrl-Z

enum LineStatus {
  LINE_COMPLETE = 0,  // a line and its line break
  LINE_LAST = 1,      // characters, then the end of the text with no line break
  LINE_NONE = 2,      // the end of the text, nothing delivered
  LINE_ERROR = 3,     // a read error
  LINE_PART = 4,      // characters of a line that goes on
};

// A line is delivered in parts, never held whole, so a line of any length
// costs no more memory than the buffer: each part is the next characters of
// the current line, up to its line break or up to the end of the buffered
// text. The status of the last part says how the line ended.
class TemplateReader {
 public:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;
  // The longest line that is always delivered whole (next_part).
  static constexpr size_t MAX_WHOLE_LINE = BUFFER_SIZE / 2;

  TemplateReader(const uint8_t* data, size_t size);  // memory, not owned
  explicit TemplateReader(ByteSource& file);         // a file, not owned
  ~TemplateReader();
  TemplateReader(const TemplateReader&) = delete;
  TemplateReader& operator=(const TemplateReader&) = delete;

  // The next part of the current line, without its line break: `*length`
  // characters at *data, valid until the next call. A line of at most
  // MAX_WHOLE_LINE characters comes whole in one part; a longer one in parts of at
  // least MAX_WHOLE_LINE characters but the last, so a line's first characters
  // are always in its first part. The line's end is the status of its last
  // part: LINE_COMPLETE, or LINE_LAST (the text ended; that part may be
  // empty when earlier ones were not). LINE_NONE: the text ended where a
  // line would begin. LINE_ERROR: a read error, never the end of the text.
  LineStatus next_part(const char** data, size_t* length) {
    // A whole line in what is buffered, the common case, here; everything
    // else (the buffer's end, the text's end, a long line) in next_part_rest.
    const size_t n = static_cast<size_t>(end_ - cur_);
    const size_t window = n < BUFFER_SIZE ? n : BUFFER_SIZE;
    const auto* lf =
        window == 0 ? nullptr : static_cast<const uint8_t*>(std::memchr(cur_, '\n', window));
    if (lf == nullptr) return next_part_rest(data, length);
    size_t size = static_cast<size_t>(lf - cur_);
    // A CR directly before the LF belongs to the line end.
    if (size > 0 && cur_[size - 1] == '\r') --size;
    *data = reinterpret_cast<const char*>(cur_);
    *length = size;
    cur_ = lf + 1;
    line_start_ = true;
    return LINE_COMPLETE;
  }

  // After a LINE_PART, passes over what is left of the line. The line's end
  // status (LINE_COMPLETE, LINE_LAST or LINE_ERROR).
  LineStatus skip_rest();

  // A whole line put together in *line, for callers that know their lines
  // to be short (its memory grows with the line). LINE_LAST and LINE_NONE
  // "reach the end of the text"; LINE_COMPLETE does not, even when its line
  // break is the text's last character.
  LineStatus read_line(std::string* line);

 private:
  LineStatus next_part_rest(const char** data, size_t* length);
  bool refill();
  // Stops the text at its first Ctrl-Z in [cur_, end_), if there is one.
  void end_at_text_end();

  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;  // the buffered text ends here (a Ctrl-Z cut)
  ByteSource* file_ = nullptr;  // null for memory
  uint8_t buffer_[BUFFER_SIZE];
  bool line_start_ = true;  // nothing of the current line delivered yet
  bool ended_ = false;      // the text has ended (end of file or Ctrl-Z)
  bool error_ = false;
};
