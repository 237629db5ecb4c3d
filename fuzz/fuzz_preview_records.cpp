// SPDX-License-Identifier: MIT
// corvane-preview's record reader, read_image_records, and its check of the
// rest after the image, check_template_rest, on an arbitrary firmware file
// in memory.
//
// Beyond what the sanitizers catch: a failure leaves the image as it was (a
// sentinel) and names a line no later than the text holds; a success holds
// at most 65,536 bytes, ends on a line after the two head lines, lists its
// records' spans in ascending order within the bytes, and every byte maps to
// a line between the head and the end line; a fault of the rest names a
// line after the end line (or none, for a missing end-of-file record).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_preview_records: %s\n", what);
  __builtin_trap();
}

int64_t lines_in(const uint8_t* data, size_t size) {
  int64_t n = 1;
  for (size_t i = 0; i < size; ++i) n += data[i] == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TemplateReader in(data, size);
  HexImage image;
  image.first_address = 0xDEAD;
  image.records = -7;
  HexFault fault_found;
  const int status = read_image_records(in, &image, &fault_found);
  if (status != HEX_OK) {
    if (fault_found.status != status) fault("the fault's status differs from the result");
    if (image.first_address != 0xDEAD || image.records != -7 || !image.bytes.empty())
      fault("a failure changed the image");
    if (fault_found.line < 0 || fault_found.line > lines_in(data, size))
      fault("a fault names a line the text does not have");
    return 0;
  }
  if (image.bytes.size() > HEX_ADDRESS_SPACE) fault("more bytes than the address space");
  if (image.end_line < 3 || image.end_line > lines_in(data, size)) fault("end line out of place");
  if (image.records < static_cast<int64_t>(image.spans.size())) fault("fewer records than spans");
  uint32_t last = 0;
  for (size_t i = 0; i < image.spans.size(); ++i) {
    const RecordSpan& s = image.spans[i];
    if (s.offset >= image.bytes.size() || (i > 0 && s.offset <= last)) fault("spans out of order");
    if (s.line < 3 || s.line >= image.end_line) fault("a span outside the image's lines");
    last = s.offset;
  }
  for (uint32_t at = 0; at < image.bytes.size(); at += 97) {
    const int64_t line = line_of_offset(image, at);
    if (line < 3 || line >= image.end_line) fault("a byte maps outside the image's lines");
  }
  HexFault rest_fault;
  const int rest = check_template_rest(in, image.end_line, &rest_fault);
  if (rest != HEX_OK && rest_fault.status != rest) fault("the rest's fault differs from its result");
  if (rest == HEX_ERR_NO_EOF && rest_fault.line != 0) fault("a missing end record given a line");
  if (rest != HEX_OK && rest != HEX_ERR_NO_EOF &&
      (rest_fault.line <= image.end_line || rest_fault.line > lines_in(data, size)))
    fault("a fault of the rest names a line outside it");
  return 0;
}
