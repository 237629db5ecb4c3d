// SPDX-License-Identifier: MIT
// src/hexfile: the firmware file's text. It owns the Intel HEX record line
// (here), the template's layout (template.h), reading the text line by line
// (template_reader.h), splicing a new startup image into a copy of it
// (splice.h), checking the template's rest after the image
// (template_rest.h) and reading the image back out (image_records.h,
// firmware_preview.h). It works on memory and on base's byte source and
// sink, and may use base, bitmap and screen.
//
// The Intel HEX record line, written and read.
//
//   :CCAAAATTDD...DDKK
//   :     start code
//   CC    byte count: the number of DD bytes, 0 to 255
//   AAAA  address of the first data byte, most significant digit first
//   TT    record type; 00 is data
//   DD    the data bytes
//   KK    checksum: two's complement of the low byte of the sum of every
//         byte from CC to the last DD, so that all bytes from CC to KK sum
//         to 0 in their low byte
//
// Written: data records only, upper-case digits, zero-filled, each line
// ended by CR LF; a word is stored low byte first, 8 words (CC "10") a
// record, the last one shorter, addresses from 0 (the base address comes from
// the template's records around them, template.h).
// Read: two hexadecimal digits a byte, upper or lower case, and nothing else
// on the line (given without its line break): a blank or a stray CR is an
// error, not something to skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_sink.h"
#include "hexfile/status.h"

constexpr int32_t MAX_RECORD_WORDS = 8;  // 16 data bytes a record written
constexpr uint8_t HEX_RECORD_TYPE_DATA = 0x00;
constexpr int HEX_MIN_DIGITS = 10;               // count, address (2 bytes), type, checksum
constexpr uint32_t HEX_ADDRESS_SPACE = 0x10000;  // four address digits
// The longest record line: ':' and the digits of the count, the address,
// the type, 255 data bytes and the checksum.
constexpr size_t HEX_MAX_RECORD_LINE = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// Writes `count` words (at most 32,768) as data records from address 0.
// Nothing is written when count <= 0.
void write_hex_records(ByteSink& out, const uint16_t* words, int32_t count);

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

// Sets the fault's status and details; returns the status.
int set_hex_fault(HexFault* fault, int status, int32_t column, uint32_t found, uint32_t expected);

// The text of a record-line fault (HEX_ERR_START to HEX_ERR_TYPE), for a
// message; "" for any other status.
std::string record_fault_text(const HexFault& fault);
