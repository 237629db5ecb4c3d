// SPDX-License-Identifier: MIT
// A small Intel HEX reader for the tests, written from the record format:
//
//   :CCAAAATTDD...DDKK   then CR LF
//
// CC data byte count, AAAA address, TT record type, DD data, KK checksum: the
// low byte of the sum of every byte from CC to KK is 0. Digits must be upper
// case, as the writer's output requires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hex_parse {

struct Record {
  int count = 0;
  uint32_t address = 0;
  int type = 0;
  std::vector<uint8_t> data;
};

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses one record line, its CR LF included. Returns "" or what is wrong.
inline std::string parse_line(std::string_view line, Record* rec) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return "no CR LF at the end";
  line.remove_suffix(2);
  if (line.empty() || line[0] != ':') return "no ':' at the start";
  line.remove_prefix(1);
  if (line.size() % 2 != 0 || line.size() < 10) return "odd or short record";
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < line.size(); i += 2) {
    int hi = hex_digit(line[i]);
    int lo = hex_digit(line[i + 1]);
    if (hi < 0 || lo < 0) return "not an upper-case hex digit";
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  if (sum % 256 != 0) return "bad checksum";
  if (bytes.size() != 5u + bytes[0]) return "byte count does not match the data";
  rec->count = bytes[0];
  rec->address = static_cast<uint32_t>(bytes[1] * 256 + bytes[2]);
  rec->type = bytes[3];
  rec->data.assign(bytes.begin() + 4, bytes.end() - 1);
  return "";
}

// Splits text into lines that each end in CR LF; a CR or LF anywhere else,
// or a last line without CR LF, is an error.
inline std::string split_lines(std::string_view text, std::vector<std::string>* lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return "last line has no line end";
    std::string_view line = text.substr(start, lf + 1 - start);
    if (line.size() < 2 || line[line.size() - 2] != '\r') return "line end is not CR LF";
    if (line.substr(0, line.size() - 2).find('\r') != std::string_view::npos) return "stray CR";
    lines->emplace_back(line);
    start = lf + 1;
  }
  return "";
}

// Reads text that holds only data records, contiguous from address 0, and
// appends their bytes. Returns "" or the first fault, with its line number.
inline std::string read_data_records(std::string_view text, std::vector<uint8_t>* bytes,
                                     size_t* records) {
  std::vector<std::string> lines;
  std::string err = split_lines(text, &lines);
  if (!err.empty()) return err;
  uint32_t next = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    Record rec;
    err = parse_line(lines[i], &rec);
    std::string where = " (line " + std::to_string(i + 1) + ")";
    if (!err.empty()) return err + where;
    if (rec.type != 0) return "not a data record" + where;
    if (rec.address != next) return "address not contiguous" + where;
    if (rec.count == 0 || rec.count > 16 || rec.count % 2 != 0) return "bad byte count" + where;
    if (rec.count != 16 && i + 1 != lines.size()) return "short record before the last" + where;
    bytes->insert(bytes->end(), rec.data.begin(), rec.data.end());
    next += static_cast<uint32_t>(rec.count);
  }
  *records = lines.size();
  return "";
}

}  // namespace hex_parse
