// Reads the template, an Intel HEX text file, line by line as a text-mode
// stream delivers it, on every platform:
//   - LF ends a line; a CR directly followed by LF is part of that line end.
//     Any other CR is an ordinary character ("X\r\r\n" is the line "X\r").
//   - A Ctrl-Z (0x1A) ends the text wherever it stands, even inside a line.
//   - NUL and bytes 0x80 to 0xFF are ordinary characters.
//   - Lines may be of any length.
// A read error counts as an error, never as the end of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_source.h"

constexpr char TEXT_END = 0x1A;  // Ctrl-Z

enum LineStatus {
  LINE_COMPLETE = 0,  // a line and its line break
  LINE_LAST = 1,      // characters, then the end of the text with no line break
  LINE_NONE = 2,      // the end of the text, nothing delivered
  LINE_ERROR = 3,     // a read error
};

class TemplateReader {
 public:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;

  TemplateReader(const uint8_t* data, size_t size);  // memory, not owned
  explicit TemplateReader(ByteSource& file);         // a file, not owned
  ~TemplateReader();
  TemplateReader(const TemplateReader&) = delete;
  TemplateReader& operator=(const TemplateReader&) = delete;

  // Reads the next line into *line, without its line break. LINE_LAST and
  // LINE_NONE "reach the end of the text"; LINE_COMPLETE does not, even when
  // its line break is the text's last character.
  LineStatus read_line(std::string* line);

  // The same as read_line, without a copy: the line's `*length` characters
  // are at *data, valid until the next call or until the reader goes.
  LineStatus next_line(const char** data, size_t* length);

 private:
  bool refill();
  // Stops the text at its first Ctrl-Z in [cur_, end_), if there is one.
  void end_at_text_end();

  const uint8_t* cur_ = nullptr;
  const uint8_t* end_ = nullptr;  // the buffered text ends here (a Ctrl-Z cut)
  ByteSource* file_ = nullptr;  // null for memory
  uint8_t buffer_[BUFFER_SIZE];
  std::string pieces_;   // a line that spans buffer fills, put together
  bool ended_ = false;   // the text has ended (end of file or Ctrl-Z)
  bool error_ = false;
};
