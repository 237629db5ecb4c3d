#include "hexfile/splice.h"

#include "hexfile/intel_hex.h"

void copy_line(ByteSink& out, const char* line, size_t length) {
  out.write(line, length);
  out.write("\r\n", 2);
}

int splice_template(TemplateReader& in, ByteSink& out, const StartupImage& image) {
  const char* line;
  size_t length;
  // Head: copied unexamined. A template that ends here has no image end.
  for (int i = 0; i < TEMPLATE_HEAD_LINES; ++i) {
    LineStatus status = in.next_line(&line, &length);
    if (status == LINE_ERROR) return SPLICE_READ_ERROR;
    if (status == LINE_NONE) return SPLICE_REJECTED;
    copy_line(out, line, length);
    if (status == LINE_LAST) return SPLICE_REJECTED;
  }
  // Search: the old image's lines are dropped. Reaching the end of the text
  // rejects, even on a matching last line without a line break.
  for (;;) {
    LineStatus status = in.next_line(&line, &length);
    if (status == LINE_ERROR) return SPLICE_READ_ERROR;
    if (status != LINE_COMPLETE) return SPLICE_REJECTED;
    if (is_image_end(line, length)) break;
  }
  write_hex_records(out, image.words.get(), image.count);
  // Tail: the matching line and everything after it.
  copy_line(out, line, length);
  for (;;) {
    LineStatus status = in.next_line(&line, &length);
    if (status == LINE_ERROR) return SPLICE_READ_ERROR;
    if (status == LINE_NONE) break;
    copy_line(out, line, length);
    if (status == LINE_LAST) break;
  }
  return SPLICE_ACCEPTED;
}
