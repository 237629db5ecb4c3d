// SPDX-License-Identifier: MIT
// Template splicing: the output firmware file is the template (template.h)
// with its old startup image replaced.
//
//   template                        output
//   line 1                          line 1 + CR LF
//   line 2                          line 2 + CR LF
//   old image records (dropped)     the new image as data records from 0
//   :02000002F60006...              that line + CR LF
//   everything after                each line + CR LF
//
// Reaching the end of the text while searching for the image's end line
// rejects the template, even when the last line, without a line break,
// matches. Every line leaves with exactly CR LF. Lines are streamed: each is
// copied through in parts, whatever its length, and a dropped line is passed
// over in parts, so memory does not grow with the template.
#pragma once

#include <cstddef>

#include "base/byte_sink.h"
#include "hexfile/status.h"
#include "hexfile/template.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "screen/startup_image.h"

// The splicer's statuses, of the module's one numbering (status.h):
//   HEX_OK          the template was copied with the image in place
//   HEX_ERR_NO_END  no IMAGE_END_RECORD where one is required: the
//                   template is refused
//   HEX_ERR_READ    the template could not be read
//   HEX_ERR_WRITE   the output could not take what was written

// Copies one template line whose first part (`data`, `length`, given by the
// reader with `status`) has been read: that part, the rest of the line in
// parts, then CR LF, whatever line break it had (none, at the text's end).
// Each part and the line's end go to `rest` too when it is given. The line's
// end status (LINE_COMPLETE, or LINE_LAST for the text's last line), or
// LINE_ERROR once a read or a write failed (out.failed() tells which).
LineStatus copy_line(TemplateReader& in, ByteSink& out, LineStatus status, const char* data,
                     size_t length, TemplateRest* rest);

// Splices `image` into a copy of the template. When `rest` is given, the
// template's rest (template_rest.h) is fed to it as it is copied, so that
// after an accepted splice it tells whether the rest is well-formed; the
// rest is copied the same either way. A write that fails ends the
// splice there with HEX_ERR_WRITE: nothing more of the template is
// read, so an endless line or a huge tail costs nothing once the output
// cannot take more. What the sink still buffers fails, if it does, when the
// caller flushes it. After a rejection or an error the sink holds what had
// been written by then, which is not meant for use.
int splice_template(TemplateReader& in, ByteSink& out, const StartupImage& image,
                    TemplateRest* rest = nullptr);
