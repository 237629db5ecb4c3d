// SPDX-License-Identifier: MIT
// splice_template on an arbitrary template, from memory into memory.
//
// Beyond what the sanitizers catch: a template in memory cannot fail to be
// read, so every input is accepted or rejected; every line written ends in
// CR LF (a line of the output holds no LF of its own); a rejected template
// leaves at most its two head lines; an accepted one holds the image's
// records directly followed by the line that ended the old image, and when
// its rest is found well-formed, its last line that is not empty is the
// end-of-file record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/byte_sink.h"
#include "hexfile/intel_hex.h"
#include "hexfile/splice.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "screen/startup_image.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_splice_template: %s\n", what);
  __builtin_trap();
}

// A 3 x 2 image of a run, literals and a 0xCD-rule colour: 23 words, so
// three records, the last one short.
const StartupImage& image() {
  static const StartupImage built = [] {
    const uint16_t words[] = {0x03CD, 0xF800, 0x001F, 0x07E0, 0xFFED,
                              0x02CD, 0x0000, 0xFFFF, 0x1234, 0xABCD};
    StartupImage s;
    if (build_startup_image(3, 2, words, 10, &s) != 0) fault("cannot build the image");
    return s;
  }();
  return built;
}

const std::string& records() {
  static const std::string text = [] {
    std::string out;
    {
      ByteSink sink(&out);
      write_hex_records(sink, image().words.get(), image().count);
    }
    return out;
  }();
  return text;
}

// The last line of the output that is not empty, without its CR LF (the
// output's lines hold no LF of their own).
std::string last_full_line(const std::string& out) {
  size_t end = out.size();  // just after a CR LF, or 0
  while (end >= 2) {
    const size_t stop = end - 2;  // the line is [from, stop)
    const size_t before = stop >= 2 ? out.rfind("\r\n", stop - 2) : std::string::npos;
    const size_t from = before == std::string::npos ? 0 : before + 2;
    if (stop > from) return out.substr(from, stop - from);
    end = from;
  }
  return "";
}

size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out;
  int status;
  TemplateRest rest;
  {
    TemplateReader in(data, size);
    ByteSink sink(&out);
    status = splice_template(in, sink, image(), &rest);
    if (!sink.flush()) fault("a memory sink failed");
  }
  if (status != HEX_OK && status != HEX_ERR_NO_END) fault("unexpected status");

  const size_t line_ends = count_of(out, "\r\n");
  if (count_of(out, "\n") != line_ends) fault("a line end that is not CR LF");
  if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0))
    fault("unterminated last line");
  if (status == HEX_ERR_NO_END && line_ends > 2) fault("a rejected template wrote more than its head");
  if (status == HEX_OK && out.find(records() + IMAGE_END_RECORD) == std::string::npos)
    fault("the image records are not followed by the image end");
  if (status == HEX_OK && rest.well_formed()) {
    std::string last = last_full_line(out);
    for (char& c : last) c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    if (last != EOF_RECORD) fault("a well-formed rest that does not end with the end-of-file record");
  }
  return 0;
}
