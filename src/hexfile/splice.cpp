// SPDX-License-Identifier: MIT
#include "hexfile/splice.h"

#include "hexfile/intel_hex.h"

namespace {

// A status of the line reader's or the sink's that ends the splice, as the
// splicer's status; HEX_OK to go on. A failed write stops everything
// at once: nothing more of the template is read, so an endless line or a
// huge tail costs nothing once the output cannot take more.
int stop(LineStatus status, const ByteSink& out) {
  if (out.failed()) return HEX_ERR_WRITE;
  if (status == LINE_ERROR) return HEX_ERR_READ;
  return HEX_OK;
}

// After a line's first part has been written, writes the rest of it, and
// shows each part to `rest` when it is given. The line's end status
// (LINE_COMPLETE, LINE_LAST or LINE_ERROR), or LINE_ERROR once a write has
// failed.
LineStatus copy_rest(TemplateReader& in, ByteSink& out, LineStatus status, TemplateRest* rest) {
  const char* data;
  size_t length;
  while (status == LINE_PART && !out.failed()) {
    status = in.next_part(&data, &length);
    out.write(data, length);
    if (rest != nullptr) rest->part(data, length);
  }
  return out.failed() ? LINE_ERROR : status;
}

}  // namespace

LineStatus copy_line(TemplateReader& in, ByteSink& out, LineStatus status, const char* data,
                     size_t length, TemplateRest* rest) {
  out.write(data, length);
  if (rest != nullptr) rest->part(data, length);
  status = copy_rest(in, out, status, rest);
  if (status == LINE_ERROR) return status;
  out.write("\r\n", 2);
  if (rest != nullptr) rest->line_end();
  return out.failed() ? LINE_ERROR : status;
}

static_assert(IMAGE_END_RECORD_LENGTH <= TemplateReader::MAX_WHOLE_LINE,
              "the end record must show in a line's first part");

int splice_template(TemplateReader& in, ByteSink& out, const StartupImage& image,
                    TemplateRest* rest) {
  const char* data;
  size_t length;
  int64_t line = 0;  // the lines read so far
  // Head: copied unexamined. A template that ends here has no image end.
  for (int i = 0; i < TEMPLATE_HEAD_LINES; ++i) {
    LineStatus status = in.next_part(&data, &length);
    if (status == LINE_ERROR) return HEX_ERR_READ;
    if (status == LINE_NONE) return HEX_ERR_NO_END;
    status = copy_line(in, out, status, data, length, nullptr);
    if (const int ended = stop(status, out); ended != HEX_OK) return ended;
    ++line;
    if (status == LINE_LAST) return HEX_ERR_NO_END;
  }
  // Search: the old image's lines are dropped; a line's first characters
  // tell whether it ends the image. Reaching the end of the text rejects,
  // even on a matching last line without a line break.
  LineStatus status;
  for (;;) {
    status = in.next_part(&data, &length);
    if (status == LINE_ERROR) return HEX_ERR_READ;
    if (status == LINE_NONE || status == LINE_LAST) return HEX_ERR_NO_END;
    ++line;
    if (is_image_end(data, length)) break;
    if (status == LINE_PART) status = in.skip_rest();
    if (status == LINE_ERROR) return HEX_ERR_READ;
    if (status == LINE_LAST) return HEX_ERR_NO_END;
  }
  write_hex_records(out, image.words.get(), image.count);
  // Tail: the matching line and everything after it, each copied whole; the
  // lines after the matching one are the rest, checked as they go by.
  // Its break is written only once the text goes on: a long end line that
  // ends the text is refused with nothing after it.
  out.write(data, length);
  status = copy_rest(in, out, status, nullptr);
  if (const int ended = stop(status, out); ended != HEX_OK) return ended;
  if (status == LINE_LAST) return HEX_ERR_NO_END;  // a long end line, then the text ended
  out.write("\r\n", 2);
  if (rest != nullptr) rest->begin(line);
  for (;;) {
    status = in.next_part(&data, &length);
    if (const int ended = stop(status, out); ended != HEX_OK) return ended;
    if (status == LINE_NONE) break;
    status = copy_line(in, out, status, data, length, rest);
    if (const int ended = stop(status, out); ended != HEX_OK) return ended;
    if (status == LINE_LAST) break;
  }
  return out.failed() ? HEX_ERR_WRITE : HEX_OK;
}
