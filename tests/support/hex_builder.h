// SPDX-License-Identifier: MIT
// Builds Intel HEX text for the tests from the record format alone (no code
// of src/hexfile): one record is ":" CC AAAA TT DD.. KK, where KK makes the
// low byte of the sum of all bytes 0. Also the template fixture: a small
// firmware file of the device's layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hex_builder {

inline std::string hex2(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02X", v & 0xFFu);
  return s;
}

inline uint8_t checksum(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  for (uint8_t b : data) sum += b;
  return static_cast<uint8_t>(-sum);
}

// One record line, without a line break.
inline std::string record(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
  std::string line(1, ':');
  line += hex2(static_cast<unsigned>(data.size()));
  line += hex2(address >> 8);
  line += hex2(address);
  line += hex2(type);
  for (uint8_t b : data) line += hex2(b);
  return line + hex2(checksum(address, type, data));
}

inline std::vector<uint8_t> bytes_of(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

// Data records of 16 bytes (the last shorter) from address 0.
inline std::vector<std::string> data_records(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  for (size_t a = 0; a < bytes.size(); a += 16) {
    size_t end = a + 16 < bytes.size() ? a + 16 : bytes.size();
    lines.push_back(record(static_cast<unsigned>(a), 0,
                           std::vector<uint8_t>(bytes.begin() + static_cast<long>(a),
                                                bytes.begin() + static_cast<long>(end))));
  }
  return lines;
}

const char HEAD_1[] = ":020000040000FA";
const char HEAD_2[] = ":02000002E0001C";
const char END[] = ":02000002F60006";
const char EOF_RECORD[] = ":00000001FF";

// A firmware file's lines: two head lines, the image's records, the line
// that ends the image, and an end-of-file record.
inline std::vector<std::string> firmware_lines(const std::vector<uint16_t>& words) {
  std::vector<std::string> lines = {HEAD_1, HEAD_2};
  for (const std::string& r : data_records(bytes_of(words))) lines.push_back(r);
  lines.push_back(END);
  lines.push_back(EOF_RECORD);
  return lines;
}

// The template fixture: two head lines, an old image of three records, the
// line that ends the image, a tail record and an end-of-file record.
inline const std::vector<std::string> TEMPLATE_LINES = {
    HEAD_1,
    HEAD_2,
    ":1000000020035802100100000000001A0000E00068",
    ":1000100000000000000000000001CDCC1F00CDCC8E",
    ":04002000CDBC1F00F0",
    END,
    ":10000000000102030405060708090A0B0C0D0E0F78",
    EOF_RECORD,
};

inline std::string join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

}  // namespace hex_builder
