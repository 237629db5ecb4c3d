// SPDX-License-Identifier: MIT
// What a platform's file and console layer can break on the way between a
// name or a byte and the program: file names with letters beyond ASCII and
// spaces, bitmap bytes that a text-mode read takes for an end of file (0x1A)
// or a line end (CR LF), and the line ends of the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/hex_builder.h"
#include "support/hex_parse.h"
#include "support/programs.h"
#include "support/startup_oracle.h"

namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Bands whose bytes (blue, green, red) are 1A 0A 0D, 0A 0D 0A and 1A 1A 1A,
// crossed by a column of 0D 0A 0D. The file's first pixel row (the bottom
// one) starts with 0x1A, and CR LF pairs run through every row.
uint32_t control_bytes_rgb(int r, int c) {
  if (c >= 300 && c < 400) return 0x0D0A0D;
  if (r >= 400) return 0x0D0A1A;
  if (r >= 200) return 0x0A0D0A;
  return 0x1A1A1A;
}

uint16_t stored_rgb(uint32_t rgb) {
  return startup_oracle::stored_word(startup_oracle::rgb565(
      static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)));
}

// The startup image that a firmware file holds (the records between the two
// head lines and the line that ends the image), decoded; pixels stays empty
// and `error` says why when it cannot be read.
startup_oracle::Decoded image_in(const std::string& firmware) {
  startup_oracle::Decoded none;
  const std::string start = hex_builder::HEAD_2 + std::string("\r\n");
  const std::string end = std::string("\r\n") + hex_builder::END + "\r\n";
  const size_t from = firmware.find(start);
  const size_t to = firmware.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) {
    none.error = "no image records";
    return none;
  }
  std::vector<uint8_t> bytes;
  size_t records = 0;
  none.error = hex_parse::read_data_records(
      firmware.substr(from + start.size(), to + 2 - from - start.size()), &bytes, &records);
  if (!none.error.empty()) return none;
  std::vector<uint16_t> words;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  if (words.size() < 13) {
    none.error = "no header";
    return none;
  }
  return startup_oracle::decode(words.data() + 13, words.size() - 13, words[0], words[1]);
}

TEST(NamesAndBytes, NamesWithAnyLettersAndSpacesAreFoundWrittenAndPrintedAsGiven) {
  TempDir dir;
  const std::string bitmap = dir.file("Bild für Ärger 日本.bmp");
  const std::string templ = dir.file("modèle x1 ñ.he_");
  const std::string output = dir.file("выход é.he_");
  const std::string preview = dir.file("aperçu ü.bmp");
  const std::string fitted = dir.file("angepaßt ø.bmp");
  const std::vector<uint8_t> picture = bitmap_24(800, 600, shapes_rgb);
  const std::string firmware = hex_builder::join(hex_builder::TEMPLATE_LINES);
  write_file(bitmap, picture);
  write_file(templ, firmware);
  write_file(dir.file("plain.bmp"), picture);
  write_file(dir.file("plain.he_"), firmware);

  ProcessResult converted = run_process({CORVANE_BIN, bitmap, templ, output});
  ASSERT_EQ(converted.status, 0) << converted.err;
  EXPECT_NE(converted.out.find("Reading input file \"" + bitmap + "\"\n"), std::string::npos);
  EXPECT_NE(converted.out.find("Writing output file \"" + output + "\"\n"), std::string::npos);
  ASSERT_EQ(run_process({CORVANE_BIN, dir.file("plain.bmp"), dir.file("plain.he_"),
                         dir.file("plain-out.he_")})
                .status,
            0);
  EXPECT_TRUE(read_file(output) == read_file(dir.file("plain-out.he_")));

  ProcessResult shown = run_process({CORVANE_PREVIEW_BIN, output, preview});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Wrote " + preview + "\n"), std::string::npos) << shown.out;
  ProcessResult fit = run_process({CORVANE_FIT_BIN, bitmap, fitted});
  EXPECT_EQ(fit.status, 0) << fit.err;

  const std::string missing = dir.file("fehlt ö 字.bmp");
  ProcessResult failed = run_process({CORVANE_BIN, missing, templ, dir.file("none.he_")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Error opening file " + missing + "\n");

  // Every file has the name it was given: a name that was mangled on the
  // way would show here as a file of another name.
  EXPECT_EQ(sorted(dir.entries()),
            sorted({"Bild für Ärger 日本.bmp", "modèle x1 ñ.he_", "выход é.he_", "aperçu ü.bmp",
                    "angepaßt ø.bmp", "plain.bmp", "plain.he_", "plain-out.he_"}));
}

TEST(NamesAndBytes, BitmapBytesThatATextModeReadWouldChangeAreReadAsTheyAre) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, control_bytes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES));
  std::vector<uint16_t> expected;
  for (int r = 0; r < 600; ++r) {
    for (int c = 0; c < 800; ++c) expected.push_back(stored_rgb(control_bytes_rgb(r, c)));
  }

  ProcessResult converted =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("out.he_")});
  ASSERT_EQ(converted.status, 0) << converted.err;
  const startup_oracle::Decoded image = image_in(read_file(dir.file("out.he_")));
  ASSERT_EQ(image.error, "");
  EXPECT_TRUE(image.pixels == expected) << "the image is not the bitmap's pixels";

  // corvane-fit reads the same bitmap whole: each of its four colours goes
  // to one colour the device shows, wherever it stands, and nothing else
  // appears. (Its colour choice is its own; a read that stopped or slipped
  // at a control byte would break the bands.)
  ProcessResult fit = run_process({CORVANE_FIT_BIN, dir.file("in.bmp"), dir.file("fitted.bmp")});
  ASSERT_EQ(fit.status, 0) << fit.err;
  const std::string fitted = read_file(dir.file("fitted.bmp"));
  ASSERT_EQ(fitted.size(), 54u + 800u * 600u * 3u);
  std::map<uint32_t, uint32_t> shown;  // input colour -> output colour
  bool consistent = true;
  for (int r = 0; r < 600; ++r) {
    for (int c = 0; c < 800; ++c) {
      const size_t at = 54 + 3 * (static_cast<size_t>(599 - r) * 800 + c);  // bottom-up rows
      const uint32_t out = static_cast<uint8_t>(fitted[at]) |
                           static_cast<uint8_t>(fitted[at + 1]) << 8 |
                           static_cast<uint32_t>(static_cast<uint8_t>(fitted[at + 2])) << 16;
      consistent = shown.emplace(control_bytes_rgb(r, c), out).first->second == out && consistent;
    }
  }
  EXPECT_TRUE(consistent) << "one input colour became several";
  std::set<uint32_t> outputs;
  for (const auto& [in, out] : shown) outputs.insert(out);
  EXPECT_EQ(outputs.size(), 4u);
}

// "" when every line of `text` ends in the platform's line end, exactly
// once: CR LF for a Windows program's console, LF elsewhere.
std::string line_end_fault(const std::string& text) {
  const bool crlf = windows_programs();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (!crlf) return "CR at byte " + std::to_string(i);
      if (i + 1 >= text.size() || text[i + 1] != '\n') {
        return "CR without LF at byte " + std::to_string(i);
      }
    } else if (text[i] == '\n' && crlf && (i == 0 || text[i - 1] != '\r')) {
      return "LF without CR at byte " + std::to_string(i);
    }
  }
  return "";
}

TEST(NamesAndBytes, MessageLinesEndInThePlatformsLineEndOnce) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES));
  const std::vector<std::vector<std::string>> runs = {
      {CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("out.he_")},
      {CORVANE_BIN, dir.file("none.bmp"), dir.file("t.he_"), dir.file("x.he_")},
      {CORVANE_PREVIEW_BIN, dir.file("out.he_"), dir.file("preview.bmp")},
      {CORVANE_PREVIEW_BIN, dir.file("t.he_")},
      {CORVANE_FIT_BIN, dir.file("in.bmp"), dir.file("fitted.bmp")},
  };
  for (const std::vector<std::string>& run : runs) {
    SCOPED_TRACE(program_base_name(run[0]) + " with " + std::to_string(run.size() - 1) +
                 " arguments");
    ProcessResult r = run_process(run);
    EXPECT_NE(r.raw_out + r.raw_err, "");
    EXPECT_EQ(line_end_fault(r.raw_out), "") << r.raw_out;
    EXPECT_EQ(line_end_fault(r.raw_err), "") << r.raw_err;
  }
}

}  // namespace
