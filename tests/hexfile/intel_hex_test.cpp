// SPDX-License-Identifier: MIT
// Intel HEX data records: the exact text of worked cases, and every line of
// larger outputs read back by an independent reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "hexfile/intel_hex.h"
#include "screen/startup_image.h"
#include "support/hex_parse.h"

namespace {

// flush() comes before the return so that text still held by the sink reaches the string. The
// check is an EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
std::string records(const uint16_t* words, int32_t count) {
  std::string out;
  ByteSink sink(&out);
  write_hex_records(sink, words, count);
  EXPECT_TRUE(sink.flush());
  return out;
}

// Count 10 hex, address 0000, type 00, then the first eight header words, low byte first. The
// bytes before the checksum add up to 198 hex, and the complement of 98 is 68.
const char FIRST_IMAGE_RECORD[] = ":1000000020035802100100000000001A0000E00068\r\n";

// The header words of every 800 x 600 image.
const std::vector<uint16_t> HEADER = {0x0320, 0x0258, 0x0110, 0, 0, 0x1A00, 0,
                                      0x00E0, 0,      0,      0, 0, 0x0100};

// A record takes at most 8 words, so nine words spill into a second one at address 10 hex. The
// checksum rows cover the edges: 02 + FE is 100 hex, whose low byte 0 must give 00 and not 100,
// while 02 + FF leaves 1 and gives FF.
TEST(WriteHexRecords, WorkedRecords) {
  const std::string zeros16(32, '0');
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    int32_t count;
    std::string text;
  } cases[] = {
      {"three words", {0x0320, 0x0258, 0x0110}, 3, ":060000002003580210016C\r\n"},
      {"count 0 writes nothing", {0x0320}, 0, ""},
      {"negative count writes nothing", {0x0320}, -1, ""},
      {"checksum 00", {0x00FE}, 1, ":02000000FE0000\r\n"},
      {"checksum FF", {0x00FF}, 1, ":02000000FF00FF\r\n"},
      {"nine words, upper-case digits", {0, 0, 0, 0, 0, 0, 0, 0, 0xABCD}, 9,
       ":10000000" + zeros16 + "F0\r\n:02001000CDAB76\r\n"},
      {"13 header words: 8 and 5", HEADER, 13,
       std::string(FIRST_IMAGE_RECORD) + ":0A00100000000000000000000001E5\r\n"},
      {"count below the words given", HEADER, 3, ":060000002003580210016C\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records(c.words.data(), c.count), c.text);
  }
}

// Writes `count` words and reads the text back: every line a data record with
// a valid checksum, contiguous from address 0, the bytes the words low byte
// first. Returns the lines.
std::vector<std::string> write_and_read_back(const uint16_t* words, int32_t count) {
  std::string text = records(words, count);
  std::vector<uint8_t> bytes;
  size_t n = 0;
  EXPECT_EQ(hex_parse::read_data_records(text, &bytes, &n), "");
  // Rounded up, as a last record may be partly filled: 8 words make one record, 9 make two.
  EXPECT_EQ(n, static_cast<size_t>((count + 7) / 8));
  std::vector<uint8_t> want;
  for (int32_t i = 0; i < count; ++i) {
    want.push_back(static_cast<uint8_t>(words[i] & 0xFF));
    want.push_back(static_cast<uint8_t>(words[i] >> 8));
  }
  EXPECT_EQ(bytes, want);
  std::vector<std::string> lines;
  EXPECT_EQ(hex_parse::split_lines(text, &lines), "");
  return lines;
}

TEST(WriteHexRecords, BlackImage) {
  DecodedImage black;
  black.width = 800;
  black.height = 600;
  black.pixels = allocate_zeroed<uint8_t>(800 * 600 * 3);
  std::vector<uint16_t> words(800 * 600);
  EncodeResult e = encode_startup_image(black, words.data());
  ASSERT_EQ(e.count, 4800);
  StartupImage image;
  ASSERT_EQ(build_startup_image(800, 600, words.data(), e.count, &image), 0);
  // 13 header words stand ahead of the 4800 encoded ones. 4813 words are 601 full records and one
  // of 5 words, which starts at 601 * 16 = 2590 hex.
  ASSERT_EQ(image.count, 4813);

  std::vector<std::string> lines = write_and_read_back(image.words.get(), image.count);
  ASSERT_EQ(lines.size(), 602u);
  EXPECT_EQ(lines[0], FIRST_IMAGE_RECORD);
  // The last five header words and the first three encoded ones share this record; the encoded
  // data does not start a record of its own.
  EXPECT_EQ(lines[1], ":1000100000000000000000000001CDCC0000CDCCAD\r\n");
  EXPECT_EQ(lines[600].substr(0, 9), ":10258000");
  EXPECT_EQ(lines[601], ":0A2590000000CDCC0000CDBC00001F\r\n");
}

TEST(WriteHexRecords, FirstRecordIsTheSameForEveryImage) {
  // One encoded word and 300 of them must give the same first record: it holds header words alone,
  // and the encoded ones begin at word 13, in the second record.
  for (std::vector<uint16_t> encoded : {std::vector<uint16_t>{0x1234}, std::vector<uint16_t>(300, 0xFFFF)}) {
    SCOPED_TRACE(encoded.size());
    StartupImage image;
    ASSERT_EQ(build_startup_image(800, 600, encoded.data(), static_cast<int32_t>(encoded.size()),
                                  &image), 0);
    std::vector<std::string> lines = write_and_read_back(image.words.get(), image.count);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], FIRST_IMAGE_RECORD);
  }
}

// 32768 words are 65536 bytes, all that a 16-bit address can reach: 4096 records, the last at 4095
// * 16 = FFF0 hex.
TEST(WriteHexRecords, LargestImageEndsAtFFF0) {
  std::vector<uint16_t> words(32768);
  // The factor is odd, so the products all differ modulo 65536 and a misplaced word cannot pass
  // for another.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 40503u);
  std::vector<std::string> lines = write_and_read_back(words.data(), 32768);
  ASSERT_EQ(lines.size(), 4096u);
  EXPECT_EQ(lines.back().substr(0, 9), ":10FFF000");
}

TEST(WriteHexRecords, EveryCountReadsBack) {
  std::mt19937 rng(11);
  std::vector<uint16_t> words(200);
  for (auto& w : words) w = static_cast<uint16_t>(rng());
  // Covers each fill of the last record, from 1 to 8 words, 25 times over.
  for (int32_t count = 1; count <= 200; ++count) {
    SCOPED_TRACE(count);
    write_and_read_back(words.data(), count);
  }
}

}  // namespace
