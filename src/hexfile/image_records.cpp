// SPDX-License-Identifier: MIT
#include "hexfile/image_records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "base/text.h"
#include "hexfile/template.h"

int64_t line_of_offset(const HexImage& image, uint32_t offset) {
  if (offset >= image.bytes.size()) return image.end_line;
  // The last span that begins at or before the offset holds it.
  auto after = std::upper_bound(image.spans.begin(), image.spans.end(), offset,
                                [](uint32_t o, const RecordSpan& s) { return o < s.offset; });
  return after == image.spans.begin() ? image.end_line : std::prev(after)->line;
}

namespace {

// Reads the next line, which must end in a line break, and counts it. A
// line is read in parts: a head line is passed over whatever its length; a
// line of the image is given at *data, *size (valid until the reader is used
// again) when it can be a record (at most HEX_MAX_RECORD_LINE characters),
// or its first part when it is the image's end line, and is refused when it
// is longer. HEX_OK, or the fault of a file
// that cannot be read, holds too long a line or ends before its image does.
// A head line is not examined, so only a later one can be the image's end
// without its line break.
static_assert(HEX_MAX_RECORD_LINE < TemplateReader::MAX_WHOLE_LINE,
              "a record line longer than the limit must show in its first part");
int take_line(TemplateReader& in, const char** data, size_t* size, int64_t* number, bool head,
              HexFault* fault) {
  size_t length;
  LineStatus status = in.next_part(data, &length);
  if (status == LINE_ERROR) {
    fault->line = *number + 1;
    return set_hex_fault(fault, HEX_ERR_READ, 0, 0, 0);
  }
  if (status == LINE_NONE) {
    fault->line = *number;
    return set_hex_fault(fault, HEX_ERR_NO_END, 0, 0, 0);
  }
  ++*number;
  *size = length;
  const bool end = !head && is_image_end(*data, length);
  if (!head && !end && (status == LINE_PART || length > HEX_MAX_RECORD_LINE)) {
    fault->line = *number;
    return set_hex_fault(fault, HEX_ERR_LONG, 0, 0, 0);
  }
  if (status == LINE_PART) {
    status = in.skip_rest();
    if (status == LINE_ERROR) {
      fault->line = *number;
      return set_hex_fault(fault, HEX_ERR_READ, 0, 0, 0);
    }
  }
  if (status == LINE_LAST) {
    // The splicer rejects a template whose end line has no line break, so
    // such a file is refused here too.
    fault->line = *number;
    return set_hex_fault(fault, end ? HEX_ERR_END_LAST : HEX_ERR_NO_END, 0, 0, 0);
  }
  return HEX_OK;
}

}  // namespace

int read_image_records(TemplateReader& in, HexImage* image, HexFault* fault) {
  const char* line;
  size_t length;
  int64_t number = 0;
  for (int i = 0; i < TEMPLATE_HEAD_LINES; ++i) {
    const int taken = take_line(in, &line, &length, &number, true, fault);
    if (taken != HEX_OK) return taken;
  }

  HexImage found;
  // Room for the largest image at once: its records are appended without
  // the copies of a growing vector.
  found.bytes.reserve(HEX_ADDRESS_SPACE);
  HexRecord record;
  uint32_t next = 0;  // where the next record must begin
  for (;;) {
    const int taken = take_line(in, &line, &length, &number, false, fault);
    if (taken != HEX_OK) return taken;
    if (is_image_end(line, length)) break;

    const int parsed = parse_hex_record(line, length, &record, fault);
    if (parsed != HEX_OK) {
      fault->line = number;
      return parsed;
    }
    if (found.records == 0) {
      found.first_address = record.address;
      next = record.address;
    }
    if (record.address != next) {
      fault->line = number;
      return set_hex_fault(fault, HEX_ERR_ADDRESS, 0, record.address, next);
    }
    if (record.address + static_cast<uint32_t>(record.count) > HEX_ADDRESS_SPACE) {
      fault->line = number;
      return set_hex_fault(fault, HEX_ERR_WRAP, 0, record.address, record.count);
    }
    if (record.count > 0) {
      found.spans.push_back({static_cast<uint32_t>(found.bytes.size()), number});
      found.bytes.insert(found.bytes.end(), record.data, record.data + record.count);
    }
    next = record.address + static_cast<uint32_t>(record.count);
    ++found.records;
  }
  found.end_line = number;
  *image = std::move(found);
  return HEX_OK;
}

bool image_holds_words(const HexImage& image, const uint16_t* words, size_t count) {
  if (image.first_address != 0 || image.bytes.size() != 2 * count) return false;
  if (count == 0) return true;
  if constexpr (std::endian::native == std::endian::little) {
    return std::memcmp(image.bytes.data(), words, 2 * count) == 0;
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (image.bytes[2 * i] != (words[i] & 0xFF) || image.bytes[2 * i + 1] != words[i] >> 8) {
        return false;
      }
    }
    return true;
  }
}

std::string image_fault_text(const HexFault& f) {
  switch (f.status) {
    case HEX_ERR_ADDRESS:
      return "address " + hex_digits(f.found, 4) +
             " does not follow on from the record before (expected " + hex_digits(f.expected, 4) +
             ")";
    case HEX_ERR_WRAP:
      return "record at " + hex_digits(f.found, 4) + " with " + decimal(f.expected) +
             " bytes runs past address FFFF";
    case HEX_ERR_NO_END:
      return std::string("the file ends with no line starting with ") + IMAGE_END_RECORD +
             " from line 3 on";
    case HEX_ERR_END_LAST:
      return std::string("the line ") + IMAGE_END_RECORD +
             " that ends the image is the file's last and has no line break";
    case HEX_ERR_READ:
      return "cannot be read";
    case HEX_ERR_LONG:
      return "line too long for a record";
    default:
      return record_fault_text(f);
  }
}
