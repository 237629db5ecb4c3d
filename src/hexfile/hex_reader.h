// Reading Intel HEX data records back, and the startup image's records out
// of a firmware file.
//
// One record line, as the text reader delivers it (without its line break):
//
//   :CCAAAATTDD...DDKK
//   :     start code
//   CC    byte count: the number of DD bytes, 0 to 255
//   AAAA  address of the first data byte, most significant digit first
//   TT    record type; only 00 (data) is accepted here
//   DD    the data bytes
//   KK    checksum: the low byte of the sum of every byte from CC to KK is 0
//
// Two hexadecimal digits a byte, upper or lower case, and nothing else on the
// line: a blank or a stray CR is an error, not something to skip.
//
// The image's lines in a firmware file are those of the splicer (splice.h):
// from line 3 up to the first line from line 3 on that begins with
// IMAGE_END_RECORD, which must be followed by a line break. Each of them is a
// data record, and their addresses follow on from the first record's without
// a gap, so the image is at most 65,536 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hexfile/hex_records.h"
#include "hexfile/template_reader.h"

// Faults of one record line.
constexpr int HEX_OK = 0;
constexpr int HEX_ERR_START = 1;     // the line does not begin with ':'
constexpr int HEX_ERR_DIGIT = 2;     // a character after ':' that is not a hex digit
constexpr int HEX_ERR_ODD = 3;       // an odd number of digits
constexpr int HEX_ERR_SHORT = 4;     // fewer digits than count, address, type and checksum take
constexpr int HEX_ERR_COUNT = 5;     // the byte count differs from the data bytes on the line
constexpr int HEX_ERR_CHECKSUM = 6;  // the checksum does not make the byte sum 0
constexpr int HEX_ERR_TYPE = 7;      // a sound record of a type other than 00
// Faults of the image's lines as a whole.
constexpr int HEX_ERR_ADDRESS = 8;   // a record does not begin where the one before ended
constexpr int HEX_ERR_WRAP = 9;      // a record runs past address FFFF
constexpr int HEX_ERR_NO_END = 10;   // the text ends with no IMAGE_END_RECORD line from line 3 on
constexpr int HEX_ERR_END_LAST = 11; // that line is the text's last and has no line break
constexpr int HEX_ERR_READ = 12;     // the file could not be read

constexpr int HEX_MIN_DIGITS = 10;          // count, address (2 bytes), type, checksum
constexpr uint32_t HEX_ADDRESS_SPACE = 0x10000;  // four address digits

struct HexRecord {
  uint8_t count = 0;
  uint16_t address = 0;
  uint8_t type = 0;
  uint8_t data[255] = {};
};

// What is wrong, and where. `line` is 1-based (0 when the text has no
// lines). By status:
//   DIGIT     column: 1-based, ':' is column 1; found: the character
//   ODD       found: the number of digits
//   SHORT     found: the number of digits
//   COUNT     found: the byte count; expected: the data bytes on the line
//   CHECKSUM  found: the checksum on the line; expected: the right one
//   TYPE      found: the record type
//   ADDRESS   found: the record's address; expected: where the image goes on
//   WRAP      found: the record's address; expected: its byte count
struct HexFault {
  int status = HEX_OK;
  int64_t line = 0;
  int32_t column = 0;
  uint32_t found = 0;
  uint32_t expected = 0;
};

// Parses one line as a data record. Returns HEX_OK with *record filled, or
// the first fault in the order of the constants above with *fault filled
// (its line left as it was) and *record untouched.
int parse_hex_record(const char* line, size_t length, HexRecord* record, HexFault* fault);

// Where each record's data landed: its first byte's index in HexImage::bytes
// and the line it came from. Records without data bytes are not listed.
struct RecordSpan {
  uint32_t offset = 0;
  int64_t line = 0;
};

struct HexImage {
  std::vector<uint8_t> bytes;     // the data of all image records, in order
  uint32_t first_address = 0;     // the first record's address
  int32_t records = 0;            // data records read, empty ones included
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
