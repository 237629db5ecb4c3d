// SPDX-License-Identifier: MIT
// The startup image's records read back out of a firmware file: the lines
// of the template's image (template.h), each a data record (intel_hex.h),
// their bytes put together in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hexfile/intel_hex.h"
#include "hexfile/template_reader.h"

// Where each record's data landed: its first byte's index in HexImage::bytes
// and the line it came from. Records without data bytes are not listed.
struct RecordSpan {
  uint32_t offset = 0;
  int64_t line = 0;
};

struct HexImage {
  std::vector<uint8_t> bytes;     // the data of all image records, in order
  uint32_t first_address = 0;     // the first record's address
  int64_t records = 0;            // data records read, empty ones included
  int64_t end_line = 0;           // the line of the IMAGE_END_RECORD
  std::vector<RecordSpan> spans;  // ascending by offset
};

// The line that holds image byte `offset`; end_line for an offset past the
// last byte.
int64_t line_of_offset(const HexImage& image, uint32_t offset);

// Reads the template text from its start up to and including the
// IMAGE_END_RECORD line; nothing after that line is read. Returns HEX_OK with
// *image filled, or the first fault with *fault filled and *image untouched.
int read_image_records(TemplateReader& in, HexImage* image, HexFault* fault);

// True when the image is `count` words from address 0, each stored low byte
// first: what the records written from those words (intel_hex.h) hold.
bool image_holds_words(const HexImage& image, const uint16_t* words, size_t count);

// The text of any fault of the reading (HEX_ERR_START to HEX_ERR_LONG), for
// a message.
std::string image_fault_text(const HexFault& fault);
