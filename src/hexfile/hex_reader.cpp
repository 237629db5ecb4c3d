#include "hexfile/hex_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "hexfile/splice.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int fail(HexFault* fault, int status, int32_t column, uint32_t found, uint32_t expected) {
  fault->status = status;
  fault->column = column;
  fault->found = found;
  fault->expected = expected;
  return status;
}

uint32_t clamp32(size_t n) { return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)); }


}  // namespace

int parse_hex_record(const char* line, size_t length, HexRecord* record, HexFault* fault) {
  if (length == 0 || line[0] != ':') return fail(fault, HEX_ERR_START, 1, 0, 0);
  for (size_t i = 1; i < length; ++i) {
    if (hex_value(line[i]) < 0)
      return fail(fault, HEX_ERR_DIGIT, static_cast<int32_t>(i + 1),
                  static_cast<unsigned char>(line[i]), 0);
  }
  const size_t digits = length - 1;
  if (digits % 2 != 0) return fail(fault, HEX_ERR_ODD, 0, clamp32(digits), 0);
  if (digits < HEX_MIN_DIGITS) return fail(fault, HEX_ERR_SHORT, 0, clamp32(digits), 0);

  const char* p = line + 1;
  auto byte_at = [p](size_t k) {
    return static_cast<uint8_t>(hex_value(p[2 * k]) * 16 + hex_value(p[2 * k + 1]));
  };
  const size_t bytes = digits / 2;
  const size_t data_bytes = bytes - 5;
  const uint8_t count = byte_at(0);
  if (data_bytes != count)
    return fail(fault, HEX_ERR_COUNT, 0, count, clamp32(data_bytes));
  unsigned sum = 0;
  for (size_t k = 0; k + 1 < bytes; ++k) sum += byte_at(k);
  const uint8_t checksum = byte_at(bytes - 1);
  const uint8_t right = static_cast<uint8_t>(0x100u - (sum & 0xFFu));
  if (checksum != right) return fail(fault, HEX_ERR_CHECKSUM, 0, checksum, right);
  const uint8_t type = byte_at(3);
  if (type != HEX_RECORD_TYPE_DATA) return fail(fault, HEX_ERR_TYPE, 0, type, 0);

  record->count = count;
  record->address = static_cast<uint16_t>(byte_at(1) << 8 | byte_at(2));
  record->type = type;
  for (size_t k = 0; k < count; ++k) record->data[k] = byte_at(4 + k);
  return HEX_OK;
}

int64_t line_of_offset(const HexImage& image, uint32_t offset) {
  if (offset >= image.bytes.size()) return image.end_line;
  // The last span that begins at or before the offset holds it.
  auto after = std::upper_bound(image.spans.begin(), image.spans.end(), offset,
                                [](uint32_t o, const RecordSpan& s) { return o < s.offset; });
  return after == image.spans.begin() ? image.end_line : std::prev(after)->line;
}

namespace {

// Reads the next line, which must end in a line break, and counts it.
// HEX_OK, or the fault of a file that cannot be read or ends before its
// image does. A head line is not examined, so only a later one can be the
// image's end without its line break.
int take_line(TemplateReader& in, std::string* line, int64_t* number, bool head,
              HexFault* fault) {
  const LineStatus status = in.read_line(line);
  if (status == LINE_ERROR) {
    fault->line = *number + 1;
    return fail(fault, HEX_ERR_READ, 0, 0, 0);
  }
  if (status == LINE_NONE) {
    fault->line = *number;
    return fail(fault, HEX_ERR_NO_END, 0, 0, 0);
  }
  ++*number;
  if (status == LINE_LAST) {
    // The splicer rejects a template whose end line has no line break, so
    // such a file is refused here too.
    fault->line = *number;
    return fail(fault, !head && is_image_end(line->data(), line->size()) ? HEX_ERR_END_LAST : HEX_ERR_NO_END, 0, 0, 0);
  }
  return HEX_OK;
}

}  // namespace

int read_image_records(TemplateReader& in, HexImage* image, HexFault* fault) {
  std::string line;
  int64_t number = 0;
  for (int i = 0; i < TEMPLATE_HEAD_LINES; ++i) {
    const int taken = take_line(in, &line, &number, true, fault);
    if (taken != HEX_OK) return taken;
  }

  HexImage found;
  HexRecord record;
  uint32_t next = 0;  // where the next record must begin
  for (;;) {
    const int taken = take_line(in, &line, &number, false, fault);
    if (taken != HEX_OK) return taken;
    if (is_image_end(line.data(), line.size())) break;

    const int parsed = parse_hex_record(line.data(), line.size(), &record, fault);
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
      return fail(fault, HEX_ERR_ADDRESS, 0, record.address, next);
    }
    if (record.address + static_cast<uint32_t>(record.count) > HEX_ADDRESS_SPACE) {
      fault->line = number;
      return fail(fault, HEX_ERR_WRAP, 0, record.address, record.count);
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
