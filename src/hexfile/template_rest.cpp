// SPDX-License-Identifier: MIT
#include "hexfile/template_rest.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_eof_record(const char* line, size_t length) {
  if (length != EOF_RECORD_LENGTH) return false;
  for (size_t i = 0; i < length; ++i) {
    // Only a to f are folded to upper case, so ":00000001ff" matches EOF_RECORD too.
    const char c = line[i] >= 'a' && line[i] <= 'f' ? static_cast<char>(line[i] - 'a' + 'A') : line[i];
    if (c != EOF_RECORD[i]) return false;
  }
  return true;
}

}  // namespace

void TemplateRest::begin(int64_t end_line) {
  length_ = 0;
  line_number_ = end_line + 1;
  last_is_eof_ = false;
  fault_ = HexFault{};
}

void TemplateRest::part(const char* data, size_t length) {
  // Once line_ is full only length_ grows; without this test the subtraction below would wrap
  // around.
  if (length_ < sizeof line_) {
    std::memcpy(line_ + length_, data, std::min(length, sizeof line_ - length_));
  }
  length_ += length;
}

void TemplateRest::line_end() {
  const size_t length = length_;
  length_ = 0;
  const int64_t number = line_number_++;
  // The number has already advanced, so empty lines count too. They leave last_is_eof_ alone, so
  // blank lines after the end-of-file record do no harm. After the first fault nothing more is
  // parsed, and status() looks at that fault before the flag.
  if (length == 0 || fault_.status != HEX_OK) return;
  last_is_eof_ = is_eof_record(line_, length);
  HexRecord record;
  HexFault fault;
  // A line longer than any record keeps only its first characters: their
  // fault, when they have one that the rest cannot mend, else its length.
  int status = parse_hex_record(line_, std::min(length, sizeof line_), &record, &fault);
  // Other results, even HEX_OK, come from parsing a cut line and say nothing about the whole one.
  if (length > HEX_MAX_RECORD_LINE && status != HEX_ERR_START && status != HEX_ERR_DIGIT) {
    status = set_hex_fault(&fault, HEX_ERR_LONG, 0, 0, 0);
  }
  if (status == HEX_OK || status == HEX_ERR_TYPE) return;  // any record type belongs here
  fault_ = fault;
  fault_.line = number;
}

int TemplateRest::status(HexFault* fault) const {
  if (fault_.status != HEX_OK) {
    *fault = fault_;
    return fault_.status;
  }
  if (!last_is_eof_) {
    *fault = HexFault{};
    return set_hex_fault(fault, HEX_ERR_NO_EOF, 0, 0, 0);
  }
  return HEX_OK;
}

bool TemplateRest::well_formed() const { return fault_.status == HEX_OK && last_is_eof_; }

int check_template_rest(TemplateReader& in, int64_t end_line, HexFault* fault) {
  TemplateRest rest;
  rest.begin(end_line);
  const char* data;
  size_t length;
  for (int64_t line = end_line + 1;; ++line) {
    LineStatus status = in.next_part(&data, &length);
    while (status == LINE_PART) {
      rest.part(data, length);
      status = in.next_part(&data, &length);
    }
    if (status == LINE_ERROR) {
      *fault = HexFault{};
      fault->line = line;
      return set_hex_fault(fault, HEX_ERR_READ, 0, 0, 0);
    }
    if (status == LINE_NONE) break;
    // A LINE_LAST part may be empty after earlier parts, yet line_end() must still run to check
    // what they held.
    rest.part(data, length);
    rest.line_end();
    if (status == LINE_LAST) break;
  }
  return rest.status(fault);
}

std::string rest_fault_text(const HexFault& fault) {
  if (fault.status == HEX_ERR_NO_EOF) {
    return std::string("ends without the end-of-file record ") + EOF_RECORD +
           "; it may be cut short";
  }
  return image_fault_text(fault);
}
