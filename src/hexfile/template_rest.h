// SPDX-License-Identifier: MIT
// The rest of the template: its lines after the image's end line
// (template.h), which is not part of it. The rest is copied as it stands,
// whatever it holds, but a firmware file cut short (an incomplete download,
// the commonest bad template) shows there, and the user is to be told.
//
// The rest is well-formed when every non-empty line (one with any character
// besides its line break; a blank or a lone CR is a character) is a
// well-formed record, and its last non-empty line is the end-of-file record
// EOF_RECORD (hex digits of either case). A record is ':' and an even number
// of hex digits of either case, at least 10, the count byte equal to the data
// bytes, all bytes summing to 0 modulo 256, nothing else on the line; its type
// and address are not looked at. A rest with no non-empty line is not
// well-formed. Lines are as the template reader delivers them (CR LF as LF,
// the text ending at a Ctrl-Z); a last line without a line break counts by
// its characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"

constexpr char EOF_RECORD[] = ":00000001FF";
constexpr size_t EOF_RECORD_LENGTH = sizeof EOF_RECORD - 1;

// The check, fed the rest's lines as they are read, in parts of any size,
// so that a line of any length costs no more than a record's length.
class TemplateRest {
 public:
  // The rest begins after line `end_line`, the image's end line (for the
  // line numbers of faults). Forgets what was fed before.
  void begin(int64_t end_line);
  // The next characters of the current line, its line break left out.
  void part(const char* data, size_t length);
  // The current line has ended (with its line break, or at the text's end).
  void line_end();

  // HEX_OK when what has been fed is a well-formed rest; else the first
  // record's fault (HEX_ERR_START to HEX_ERR_CHECKSUM, or HEX_ERR_LONG for a
  // line longer than any record), with its line, or HEX_ERR_NO_EOF (line 0).
  int status(HexFault* fault) const;
  bool well_formed() const;

 private:
  char line_[HEX_MAX_RECORD_LINE + 1] = {};  // the current line's first characters
  size_t length_ = 0;                        // of the current line, all of it
  int64_t line_number_ = 0;                  // of the current line
  bool last_is_eof_ = false;                 // the last non-empty line was EOF_RECORD
  HexFault fault_;                           // the first record's fault
};

// Reads the rest of a firmware text from `in`, which stands just after the
// image's end line (line `end_line`), to the text's end, and checks it.
// HEX_OK, or the first fault with *fault filled (HEX_ERR_READ when the text
// cannot be read).
int check_template_rest(TemplateReader& in, int64_t end_line, HexFault* fault);

// The text of any fault of the rest, for a message.
std::string rest_fault_text(const HexFault& fault);
