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
#include "hexfile/template.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "screen/startup_image.h"

constexpr int SPLICE_ACCEPTED = 0;
constexpr int SPLICE_REJECTED = 1;    // no IMAGE_END_RECORD where one is required
constexpr int SPLICE_READ_ERROR = 2;  // the template could not be read
constexpr int SPLICE_WRITE_ERROR = 3; // the output could not take what was written

// Writes `length` characters of a template line, then CR LF.
void copy_line(ByteSink& out, const char* line, size_t length);

// Splices `image` into a copy of the template. When `rest` is given, the
// template's rest (template_rest.h) is fed to it as it is copied, so that
// after an accepted splice it tells whether the rest is well-formed; the
// rest is copied the same either way. A write that fails ends the
// splice there with SPLICE_WRITE_ERROR: nothing more of the template is
// read, so an endless line or a huge tail costs nothing once the output
// cannot take more. What the sink still buffers fails, if it does, when the
// caller flushes it. After a rejection or an error the sink holds what had
// been written by then, which is not meant for use.
int splice_template(TemplateReader& in, ByteSink& out, const StartupImage& image,
                    TemplateRest* rest = nullptr);
