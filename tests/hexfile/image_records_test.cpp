// SPDX-License-Identifier: MIT
// Reading records back: the strict parse of one line, and the image's lines
// of a firmware file with their line numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"
#include "support/hex_builder.h"

namespace {

using hex_builder::record;

// Values step up by one and wrap past 255 through the cast: count_up(255, 7) runs from 7 to 255
// and then from 0 to 5. Neighbouring bytes differ, so a byte dropped, doubled or swapped shows in
// a comparison.
std::vector<uint8_t> count_up(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
  return v;
}

// The checksum is the two's complement of the low byte of the sum of all other bytes. For the top
// address, 02 + FF + F0 + 00 + CD + AB is 369 hex, the low byte is 69, and so the line must end in
// 97.
TEST(RecordLine, SoundRecords) {
  struct Case {
    const char* name;
    std::string line;
    uint8_t count;
    uint16_t address;
    std::vector<uint8_t> data;
  } cases[] = {
      {"three words", ":060000002003580210016C", 6, 0x0000, {0x20, 0x03, 0x58, 0x02, 0x10, 0x01}},
      {"lower-case digits", ":0a00100000000000000000000001e5", 10, 0x0010,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"no data", ":0000000000", 0, 0x0000, {}},
      {"top address, checksum from a large sum", ":02FFF000CDAB97", 2, 0xFFF0, {0xCD, 0xAB}},
      {"255 data bytes", record(0x1234, 0, count_up(255, 7)), 255, 0x1234, count_up(255, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HexRecord rec;
    HexFault fault;
    ASSERT_EQ(parse_hex_record(c.line.data(), c.line.size(), &rec, &fault), HEX_OK);
    EXPECT_EQ(rec.count, c.count);
    EXPECT_EQ(rec.address, c.address);
    EXPECT_EQ(rec.type, 0);
    // Only the first rec.count bytes are compared; nothing is expected of the buffer beyond them.
    // For the row without data both vectors are empty.
    EXPECT_EQ(std::vector<uint8_t>(rec.data, rec.data + rec.count), c.data);
  }
}

// The rows also fix the order of the checks. A type 04 line with a wrong checksum is a checksum
// fault, so the sum is judged before the type; the three type faults at the end carry matching
// checksums. The two count rows carry checksums that fit their altered counts (08 gives 6A, 04
// gives 6E), so nothing but the count can be at fault in them.
TEST(RecordLine, BrokenLinesLeaveTheRecordUntouched) {
  struct Case {
    const char* name;
    std::string line;
    int status;
    int32_t column;
    // What found and expected hold depends on the status: the offending character for a digit
    // fault, the number of digits for an odd or short line, the stated and the actual number of
    // data bytes for a count fault, the read and the computed checksum, or the type. A value
    // without a meaning for the status is 0.
    uint32_t found;
    uint32_t expected;
  } cases[] = {
      {"empty line", "", HEX_ERR_START, 1, 0, 0},
      {"no start code", "060000002003580210016C", HEX_ERR_START, 1, 0, 0},
      {"blank before the start code", " :060000002003580210016C", HEX_ERR_START, 1, 0, 0},
      {"letter G", ":060000002G03580210016C", HEX_ERR_DIGIT, 11, 'G', 0},
      {"second start code", ":06000000:003580210016C", HEX_ERR_DIGIT, 10, ':', 0},
      {"stray CR at the end", ":060000002003580210016C\r", HEX_ERR_DIGIT, 24, '\r', 0},
      {"blank at the end", ":060000002003580210016C ", HEX_ERR_DIGIT, 24, ' ', 0},
      {"odd digit count", ":060000002003580210016", HEX_ERR_ODD, 0, 21, 0},
      {"start code alone", ":", HEX_ERR_SHORT, 0, 0, 0},
      {"no checksum", ":00000000", HEX_ERR_SHORT, 0, 8, 0},
      {"count above the data", ":080000002003580210016A", HEX_ERR_COUNT, 0, 8, 6},
      {"count below the data", ":040000002003580210016E", HEX_ERR_COUNT, 0, 4, 6},
      {"checksum one off", ":060000002003580210016D", HEX_ERR_CHECKSUM, 0, 0x6D, 0x6C},
      {"data byte changed", ":060000002103580210016C", HEX_ERR_CHECKSUM, 0, 0x6C, 0x6B},
      {"checksum before type", ":020000040000FB", HEX_ERR_CHECKSUM, 0, 0xFB, 0xFA},
      {"end-of-file record", ":00000001FF", HEX_ERR_TYPE, 0, 0x01, 0},
      {"segment record", ":02000002F60006", HEX_ERR_TYPE, 0, 0x02, 0},
      {"linear address record", ":020000040000FA", HEX_ERR_TYPE, 0, 0x04, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HexRecord rec;
    // Filled beforehand so that an early write shows: a parser that stored the fields as it went
    // and then failed on the checksum would leave 06 in count.
    rec.count = 0x77;
    rec.address = 0x7777;
    rec.type = 0x77;
    rec.data[0] = 0x77;
    HexFault fault;
    // Set so that a parser which cleared the whole fault before filling it in would be caught
    // below.
    fault.line = 42;
    ASSERT_EQ(parse_hex_record(c.line.data(), c.line.size(), &rec, &fault), c.status);
    EXPECT_EQ(fault.status, c.status);
    // Columns count from 1 with the colon in column 1: the G of "letter G" has index 10 in the
    // string and so stands in column 11.
    if (c.status == HEX_ERR_DIGIT) {
      EXPECT_EQ(fault.column, c.column);
    }
    EXPECT_EQ(fault.found, c.found);
    EXPECT_EQ(fault.expected, c.expected);
    EXPECT_EQ(fault.line, 42) << "the line number is the reader's";
    EXPECT_EQ(rec.count, 0x77);
    EXPECT_EQ(rec.address, 0x7777);
    EXPECT_EQ(rec.type, 0x77);
    EXPECT_EQ(rec.data[0], 0x77);
  }
}

// Every byte value in every position of a record of 21 bytes (digits are
// read eight at a time, then in pairs): a hex digit of either case gives its
// value there, anything else is the fault at its column.
TEST(RecordLine, EveryCharacterInEveryColumn) {
  // The data runs from 9A to A9, so the sound line has letters and decimal digits in both halves
  // of its bytes. With count, address, type and checksum it makes 42 digits after the colon.
  const std::vector<uint8_t> data = count_up(16, 0x9A);
  const std::string sound = record(0x0120, 0, data);
  // Begins past the colon at index 0, where a wrong character is a start fault and not a digit
  // fault.
  for (size_t at = 1; at < sound.size(); ++at) {
    for (int c = 0; c < 256; ++c) {
      std::string line = sound;
      line[at] = static_cast<char>(c);
      const bool upper = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      const bool lower = c >= 'a' && c <= 'f';
      HexRecord rec;
      HexFault fault;
      const int status = parse_hex_record(line.data(), line.size(), &rec, &fault);
      if (!upper && !lower) {
        ASSERT_EQ(status, HEX_ERR_DIGIT) << "column " << at + 1 << ", byte " << c;
        ASSERT_EQ(fault.column, static_cast<int32_t>(at + 1));
        // char may be signed, so byte FF must come back as 255 and not sign-extended to FFFFFFFF.
        ASSERT_EQ(fault.found, static_cast<uint32_t>(c));
        continue;
      }
      // The line as the builder writes it, with that digit's value in place:
      // sound exactly when the value is the one that was there.
      const int value = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      const char digit = "0123456789ABCDEF"[value];
      // A lower-case letter has the value of its upper-case twin, so 'a' in place of 'A' still
      // leaves a sound line. A digit of another value changes its byte by 1 to 15, or by 16 to 240
      // in the high half, which is never a multiple of 256, so the sum cannot come out right by
      // chance. The type digits (at 7 and 8) therefore end in a checksum fault too, as the sum is
      // checked before the type.
      ASSERT_EQ(status == HEX_OK, digit == sound[at]) << "column " << at + 1 << ", byte " << c;
      if (status == HEX_OK) {
        ASSERT_EQ(std::vector<uint8_t>(rec.data, rec.data + rec.count), data);
      } else {
        // Another count no longer matches the data; another byte breaks the sum.
        ASSERT_EQ(status, at <= 2 ? HEX_ERR_COUNT : HEX_ERR_CHECKSUM)
            << "column " << at + 1 << ", byte " << c;
      }
    }
  }
}

// Each call makes a new reader, so lines count from 1 in each text. Image and fault are handed on
// as they are, which lets a caller fill them first and see afterwards whether they were touched.
int read_text(const std::string& text, HexImage* image, HexFault* fault) {
  TemplateReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return read_image_records(reader, image, fault);
}

// A and B fill one 16-byte record each and C holds two bytes, so records at 0, 10 and 20 hex with
// these three follow one another without a gap.
const std::vector<uint8_t> A = count_up(16, 0x10);
const std::vector<uint8_t> B = count_up(16, 0x40);
const std::vector<uint8_t> C = {0xCD, 0xAB};

// Gives the bytes expected of an image whose records hold these parts in this order.
std::vector<uint8_t> cat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<std::string> with_image(std::vector<std::string> image_lines,
                                    std::vector<std::string> after = {hex_builder::END,
                                                                      hex_builder::EOF_RECORD}) {
  std::vector<std::string> lines = {hex_builder::HEAD_1, hex_builder::HEAD_2};
  lines.insert(lines.end(), image_lines.begin(), image_lines.end());
  lines.insert(lines.end(), after.begin(), after.end());
  return lines;
}

TEST(ImageLines, SoundFiles) {
  const auto three = with_image({record(0, 0, A), record(0x10, 0, {}), record(0x10, 0, B),
                                 record(0x20, 0, C)});
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint8_t> bytes;
    uint32_t first_address;
    int64_t records;
    int64_t end_line;
  } cases[] = {
      {"CR LF, an empty record among them", hex_builder::join(three), cat({A, B, C}), 0, 4, 7},
      {"LF alone", hex_builder::join(three, "\n"), cat({A, B, C}), 0, 4, 7},
      {"end record on line 3", hex_builder::join(with_image({})), {}, 0, 0, 3},
      {"from a first address other than 0",
       hex_builder::join(with_image({record(0x100, 0, A), record(0x110, 0, C)})), cat({A, C}),
       0x100, 2, 5},
      {"up to address FFFF", hex_builder::join(with_image({record(0xFFF0, 0, A)})), A, 0xFFF0, 1, 4},
      {"the first end line ends it; nothing after is read",
       hex_builder::join(with_image({record(0, 0, C)}, {hex_builder::END, "garbage", hex_builder::END})),
       C, 0, 1, 4},
      {"end line with more after its 15 characters",
       hex_builder::join(with_image({record(0, 0, C)}, {":02000002F60006 and more"})), C, 0, 1, 4},
      {"end line longer than any record, read in parts",
       hex_builder::join(with_image({record(0, 0, C)}, {hex_builder::END + std::string(200000, 'x')})), C,
       0, 1, 4},
      {"the longest record, 255 bytes", hex_builder::join(with_image({record(0, 0, count_up(255, 1))})),
       count_up(255, 1), 0, 1, 4},
      {"head lines of any length are passed over",
       hex_builder::join({std::string(300000, 'h'), std::string(70000, 'h'), record(0, 0, C), hex_builder::END}),
       C, 0, 1, 4},
      {"end line on lines 1 and 2 is not looked at",
       hex_builder::join({hex_builder::END, hex_builder::END, record(0, 0, C), hex_builder::END}), C, 0, 1, 4},
      {"Ctrl-Z after the end line",
       hex_builder::join(with_image({record(0, 0, C)}, {hex_builder::END})) + "\x1Atrailing", C, 0, 1,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HexImage image;
    HexFault fault;
    ASSERT_EQ(read_text(c.text, &image, &fault), HEX_OK) << "fault on line " << fault.line;
    EXPECT_EQ(image.bytes, c.bytes);
    EXPECT_EQ(image.first_address, c.first_address);
    EXPECT_EQ(image.records, c.records);
    EXPECT_EQ(image.end_line, c.end_line);
  }
}

// The read-back's comparison: the image's bytes against the words written.
TEST(ImageLines, HoldsTheWordsLowByteFirstFromAddressZero) {
  // The same three words in both forms: 0320 is held as 20 03, and CDAB as AB CD.
  const std::vector<uint16_t> words = {0x0320, 0x0258, 0xCDAB};
  const std::vector<uint8_t> bytes = {0x20, 0x03, 0x58, 0x02, 0xAB, 0xCD};
  // Flips the lowest bit of one byte in a copy. Offset 4 is the low byte of the third word and
  // offset 5 its high byte, so a comparison that looked at only one half of a word would fail one
  // of the rows.
  auto changed = [&](size_t at) {
    std::vector<uint8_t> b = bytes;
    b[at] ^= 0x01;
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t first_address;
    // Counted in words, two bytes each. Six bytes against a count of 2 must be refused, so that a
    // longer image does not pass just because its beginning matches.
    size_t count;
    bool holds;
  } cases[] = {
      {"the same", bytes, 0, 3, true},
      {"none of none", {}, 0, 0, true},
      {"a low byte changed", changed(4), 0, 3, false},
      {"a high byte changed", changed(5), 0, 3, false},
      {"high and low byte swapped", {0x03, 0x20, 0x58, 0x02, 0xAB, 0xCD}, 0, 3, false},
      {"a byte short", {bytes.begin(), bytes.end() - 1}, 0, 3, false},
      {"a word more", bytes, 0, 2, false},
      {"from another address", bytes, 0x10, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HexImage image;
    image.bytes = c.bytes;
    image.first_address = c.first_address;
    EXPECT_EQ(image_holds_words(image, words.data(), c.count), c.holds);
  }
}

TEST(ImageLines, LineOfEachByte) {
  HexImage image;
  HexFault fault;
  const auto lines = with_image({record(0, 0, A), record(0x10, 0, {}), record(0x10, 0, B),
                                 record(0x20, 0, C)});
  ASSERT_EQ(read_text(hex_builder::join(lines), &image, &fault), HEX_OK);
  struct Case {
    uint32_t offset;
    int64_t line;
  } cases[] = {{0, 3}, {15, 3}, {16, 5}, {31, 5}, {32, 6}, {33, 6}, {34, 7}, {1000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    EXPECT_EQ(line_of_offset(image, c.offset), c.line);
  }
}

TEST(ImageLines, BrokenFilesLeaveTheImageUntouched) {
  const std::string ctrl_z = "\x1A";
  struct Case {
    const char* name;
    std::string text;
    int status;
    int64_t line;
    // For an address fault, found is the record's address and expected the one that continues the
    // bytes so far. An empty first record at 10 hex still fixes the start, so 12 after it is a
    // gap. After a record ending at FFFF the expected address is 10000 and not 0, which needs more
    // than 16 bits. For a wrap, found is the address and expected the data count: FFF8 + 10 hex
    // passes FFFF.
    uint32_t found;
    uint32_t expected;
  } cases[] = {
      {"empty file", "", HEX_ERR_NO_END, 0, 0, 0},
      {"two lines only", hex_builder::join({hex_builder::HEAD_1, hex_builder::HEAD_2}), HEX_ERR_NO_END, 2,
       0, 0},
      {"one line without a line break", hex_builder::HEAD_1, HEX_ERR_NO_END, 1, 0, 0},
      {"end line on line 2 only",
       hex_builder::join({hex_builder::HEAD_1, hex_builder::END, record(0, 0, C)}), HEX_ERR_NO_END, 3, 0,
       0},
      {"no end line", hex_builder::join(with_image({record(0, 0, A)}, {})), HEX_ERR_NO_END, 3, 0, 0},
      {"Ctrl-Z before the end line",
       hex_builder::join(with_image({record(0, 0, A)}, {})) + ctrl_z + hex_builder::join({hex_builder::END}),
       HEX_ERR_NO_END, 3, 0, 0},
      {"end line last, no line break",
       hex_builder::join(with_image({record(0, 0, A)}, {})) + hex_builder::END, HEX_ERR_END_LAST, 4, 0,
       0},
      {"a line one character longer than the longest record",
       hex_builder::join(with_image({record(0, 0, A), record(0x10, 0, count_up(255, 1)) + "0"})),
       HEX_ERR_LONG, 4, 0, 0},
      {"a long line among the image's is refused before its end",
       hex_builder::join(with_image({std::string(200000, '0')})), HEX_ERR_LONG, 3, 0, 0},
      {"near miss: the end record's first 14 characters, then another",
       hex_builder::join(with_image({record(0, 0, A), ":02000002F60007"})), HEX_ERR_CHECKSUM, 4, 0x07,
       0x06},
      {"end line in lower case is a type 02 record",
       hex_builder::join(with_image({record(0, 0, A), ":02000002f60006"})), HEX_ERR_TYPE, 4, 2, 0},
      {"bad checksum on line 5",
       hex_builder::join(with_image({record(0, 0, A), record(0x10, 0, B), ":02002000CDAB00"})),
       HEX_ERR_CHECKSUM, 5, 0x00, hex_builder::checksum(0x20, 0, C)},
      {"blank line among the image's", hex_builder::join(with_image({record(0, 0, A), ""})),
       HEX_ERR_START, 4, 0, 0},
      {"CR CR LF", hex_builder::join(with_image({record(0, 0, A) + "\r"})), HEX_ERR_DIGIT, 3, '\r',
       0},
      {"linear address record among them",
       hex_builder::join(with_image({record(0, 0, A), hex_builder::HEAD_1, record(0x10, 0, C)})),
       HEX_ERR_TYPE, 4, 4, 0},
      {"gap", hex_builder::join(with_image({record(0, 0, A), record(0x20, 0, C)})), HEX_ERR_ADDRESS,
       4, 0x20, 0x10},
      {"overlap", hex_builder::join(with_image({record(0, 0, A), record(0x0F, 0, C)})),
       HEX_ERR_ADDRESS, 4, 0x0F, 0x10},
      {"gap after an empty record",
       hex_builder::join(with_image({record(0x10, 0, {}), record(0x12, 0, C)})), HEX_ERR_ADDRESS, 4,
       0x12, 0x10},
      {"past FFFF", hex_builder::join(with_image({record(0xFFF8, 0, A)})), HEX_ERR_WRAP, 3, 0xFFF8,
       16},
      {"back to 0 after FFFF",
       hex_builder::join(with_image({record(0xFFF0, 0, A), record(0, 0, C)})), HEX_ERR_ADDRESS, 4, 0,
       0x10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HexImage image;
    image.bytes = {0x55};
    image.records = 99;
    image.end_line = 99;
    HexFault fault;
    ASSERT_EQ(read_text(c.text, &image, &fault), c.status);
    EXPECT_EQ(fault.status, c.status);
    EXPECT_EQ(fault.line, c.line);
    EXPECT_EQ(fault.found, c.found);
    EXPECT_EQ(fault.expected, c.expected);
    EXPECT_EQ(image.bytes, std::vector<uint8_t>{0x55});
    EXPECT_EQ(image.records, 99);
    EXPECT_EQ(image.end_line, 99);
  }
}

// A failing read and a file that merely stops need different statuses, or a read error would pass
// for a file without an end line.
TEST(ImageLines, ReadErrorIsNotTheEnd) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);  // read() on a folder fails
  ASSERT_GE(fd, 0);
  ByteSource source(fd);
  TemplateReader reader(source);
  HexImage image;
  HexFault fault;
  EXPECT_EQ(read_image_records(reader, &image, &fault), HEX_ERR_READ);
  EXPECT_EQ(fault.line, 1);
  ::close(fd);
}

}  // namespace
