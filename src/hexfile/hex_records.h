// Intel HEX data records (type 00), one line each:
//
//   :CCAAAA00DDDD...DDKK\r\n
//   CC    byte count, 2 * words in the record, "02" to "10"
//   AAAA  offset of the record's first byte from the first word written
//   00    record type: data
//   DD    each word's low byte, then its high byte
//   KK    two's complement of the low byte of the sum of all bytes before it
// Digits are upper-case hexadecimal, zero-filled. Only data records are
// written; the base address comes from the template's records around them.
#pragma once

#include <cstdint>

#include "base/byte_sink.h"

constexpr int32_t MAX_RECORD_WORDS = 8;  // 16 data bytes a record
constexpr uint8_t HEX_RECORD_TYPE_DATA = 0x00;

// Writes `count` words (at most 32,768) as data records from address 0.
// Nothing is written when count <= 0.
void write_hex_records(ByteSink& out, const uint16_t* words, int32_t count);
