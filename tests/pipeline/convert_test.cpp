// SPDX-License-Identifier: MIT
// The conversion pipeline (pipeline/convert.h): each stage's faults with
// what was learnt by then, the firmware exactly corvane's, the screen read
// back from it the device's rendering, and the read-back check that tells a
// firmware whose image differs from the one written in any byte.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/convert.h"
#include "support/files.h"
#include "support/hex_builder.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/rendering.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

const std::vector<uint8_t> TEMPLATE = bytes_of(hex_builder::join(hex_builder::TEMPLATE_LINES));

int convert(const std::vector<uint8_t>& bitmap, const std::vector<uint8_t>& firmware,
            ConvertedFirmware* result) {
  return convert_firmware_bytes(bitmap.data(), bitmap.size(), firmware.data(), firmware.size(),
                                result);
}

TEST(ConvertBytes, EachStageFailsWithWhatWasLearntByThen) {
  const std::vector<uint8_t> shapes = bitmap_24(800, 600, shapes_rgb);
  std::vector<uint8_t> cut = shapes;
  cut.resize(cut.size() / 2);
  const std::vector<uint8_t> not_firmware = bytes_of("hello\r\nthere\r\n");
  struct Case {
    const char* name;
    std::vector<uint8_t> bitmap;
    const std::vector<uint8_t>* firmware;
    int status;
    int loader_status;
    int32_t width;           // as declared
    int32_t encoded_count;   // -1: not looked at
  } cases[] = {
      {"cut short", cut, &TEMPLATE, CONVERT_ERR_BITMAP, BMP_ERR_READ, 800, 0},
      {"not a bitmap", bytes_of("hello there, this is no bitmap"), &TEMPLATE, CONVERT_ERR_BITMAP,
       BMP_ERR_SIGNATURE, 0, 0},
      {"other size, before the firmware", bitmap_24(801, 600, shapes_rgb), &not_firmware,
       CONVERT_ERR_SIZE, BMP_ERR_OTHER_SIZE, 801, 0},
      {"too large, before the firmware", bitmap_24(800, 600, noise_rgb), &not_firmware,
       CONVERT_ERR_TOO_LARGE, 0, 800, 480000},
      {"not firmware", shapes, &not_firmware, CONVERT_ERR_TEMPLATE, 0, 800, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertedFirmware result;
    EXPECT_EQ(convert(c.bitmap, *c.firmware, &result), c.status);
    EXPECT_EQ(result.loader_status, c.loader_status);
    EXPECT_EQ(result.declared.width, c.width);
    if (c.encoded_count >= 0) {
      EXPECT_EQ(result.encoded.count, c.encoded_count);
    } else {
      EXPECT_GT(result.encoded.count, 0);
    }
    EXPECT_TRUE(result.firmware.empty());
  }
}

TEST(ConvertBytes, FirmwareIsCorvanesAndItsScreenTheDevicesRendering) {
  // A colour whose RGB565 word has the marker's low byte 0xCD, among others.
  const std::vector<uint8_t> bitmap = bitmap_24(800, 600, [](int r, int c) {
    return r < 50 && c < 300 ? 0x001868u : shapes_rgb(r, c);
  });
  ConvertedFirmware result;
  ASSERT_EQ(convert(bitmap, TEMPLATE, &result), CONVERT_OK);
  EXPECT_TRUE(result.encoded.colors_changed);
  EXPECT_EQ(result.rest_status, HEX_OK);
  EXPECT_EQ(result.screen.records.bytes.size(),
            static_cast<size_t>(STARTUP_HEADER_BYTES + 2 * result.encoded.count));
  ByteStream stream(bitmap.data(), bitmap.size());
  DecodedImage picture;
  ASSERT_EQ(load_bitmap(stream, &picture), 0);
  EXPECT_TRUE(pictures::bytes_of(result.screen.picture) ==
              rendering::device_rendering(pictures::bytes_of(picture)));

  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap);
  write_file(dir.file("x1oemconfig.he_"), TEMPLATE);
  const ProcessResult run = run_process(
      {CORVANE_BIN, dir.file("in.bmp"), dir.file("x1oemconfig.he_"), dir.file("out.he_")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(result.firmware == read_file(dir.file("out.he_")));
}

// A template whose rest is not whole Intel HEX is still converted, its
// fault told with its line.
TEST(ConvertBytes, CutRestIsConvertedAndTold) {
  std::vector<std::string> lines = hex_builder::TEMPLATE_LINES;
  lines.pop_back();  // the end-of-file record
  ConvertedFirmware result;
  ASSERT_EQ(convert(bitmap_24(800, 600, shapes_rgb), bytes_of(hex_builder::join(lines)), &result),
            CONVERT_OK);
  EXPECT_EQ(result.rest_status, HEX_ERR_NO_EOF);
  EXPECT_FALSE(result.firmware.empty());
}

// The output's failure is CONVERT_ERR_WRITE; a template refused is told as
// such even when the output fails too.
TEST(SpliceConversion, WriteFailureAndItsPrecedence) {
  Conversion conversion;
  ASSERT_EQ(convert_picture(pictures::flat_blocks(3), &conversion), CONVERT_OK);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> templ;
    int status;
  } cases[] = {
      {"whole template", TEMPLATE, CONVERT_ERR_WRITE},
      {"no image end", bytes_of(":00000001FF\r\n:00000001FF\r\n"), CONVERT_ERR_TEMPLATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateReader in(c.templ.data(), c.templ.size());
    ByteSink out(full);
    EXPECT_EQ(splice_conversion(in, out, conversion.image, nullptr), c.status);
  }
  close(full);
}

// The read-back check takes the image exactly and nothing else.
TEST(RecordsAreImage, ExactlyTheImageFromAddressZero) {
  Conversion conversion;
  ASSERT_EQ(convert_picture(pictures::flat_blocks(5), &conversion), CONVERT_OK);
  const StartupImage& image = conversion.image;
  HexImage exact;
  for (int32_t i = 0; i < image.count; ++i) {
    exact.bytes.push_back(static_cast<uint8_t>(image.words[i] & 0xFF));
    exact.bytes.push_back(static_cast<uint8_t>(image.words[i] >> 8));
  }
  EXPECT_TRUE(records_are_image(exact, image));
  struct Case {
    const char* name;
    void (*change)(HexImage&);
  } cases[] = {
      {"another first address", [](HexImage& r) { r.first_address = 2; }},
      {"a low byte changed", [](HexImage& r) { r.bytes[30] ^= 1; }},
      {"a high byte changed", [](HexImage& r) { r.bytes.back() ^= 0x80; }},
      {"a byte more", [](HexImage& r) { r.bytes.push_back(0); }},
      {"a word less", [](HexImage& r) { r.bytes.resize(r.bytes.size() - 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HexImage changed = exact;
    c.change(changed);
    EXPECT_FALSE(records_are_image(changed, image));
  }
}

// A picture that does not fit is refused with its count, no image built.
TEST(ConvertPicture, TooLargeKeepsTheCount) {
  Conversion conversion;
  EXPECT_EQ(convert_picture(pictures::noise(1), &conversion), CONVERT_ERR_TOO_LARGE);
  EXPECT_GT(conversion.encoded.count, MAX_ENCODED_WORDS);
  EXPECT_EQ(conversion.image.count, 0);
}

}  // namespace
