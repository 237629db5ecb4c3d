// SPDX-License-Identifier: MIT
// Every file of the BMP suite (tests/data/bmpsuite: good, questionable, bad
// and related-format files, none of them 800 x 600) through the binary: it
// ends in time with exit status 1 and exactly the message that the reader's
// verdict calls for, and writes nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"
#include "robust_inputs.h"

namespace {

const std::string SUITE = std::string(CORVANE_TEST_DATA) + "/bmpsuite";

// "g/pal8.bmp" and the like, from every folder of the suite.
std::vector<std::string> suite_files() {
  std::vector<std::string> files;
  for (const std::string& name : robust::tree(SUITE)) {
    struct stat st;
    if (stat((SUITE + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(name);
  }
  return files;
}

// The reader's status for a file read through a descriptor, as the tool
// reads it, with the size it loaded.
int load_file(const std::string& path, DecodedImage* image) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -100;
  int status;
  {
    ByteSource file(fd);
    ByteStream in(file);
    status = load_bitmap(in, image);
  }
  close(fd);
  return status;
}

class BmpsuiteFile : public ::testing::TestWithParam<std::string> {};

TEST_P(BmpsuiteFile, EndsWithTheReadersVerdictAndWritesNothing) {
  const std::string path = SUITE + "/" + GetParam();
  DecodedImage image;
  const int status = load_file(path, &image);
  ASSERT_NE(status, -100) << "cannot open " << path;
  if (status == 0) {
    ASSERT_FALSE(image.width == 800 && image.height == 600);
  }

  // The same bytes from memory give the same verdict.
  const std::string bytes = read_file(path);
  DecodedImage from_memory;
  ByteStream in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(load_bitmap(in, &from_memory), status);

  TempDir dir;
  write_file(dir.file("x1oemconfig.he_"), robust::firmware_template(4));
  const std::vector<std::string> before = robust::tree(dir.path());
  ProcessResult r = robust::run_guarded(
      {CORVANE_BIN, path, dir.file("x1oemconfig.he_"), dir.file("out.he_")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, status == 0 ? robust::SIZE_ERROR : robust::READ_ERROR) << "reader status " << status;
  EXPECT_EQ(robust::tree(dir.path()), before);
}

std::string file_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(robust, BmpsuiteFile, ::testing::ValuesIn(suite_files()), file_test_name);

// Files of the suite that hold the same picture as another one, in another
// form: each loads, and its pixels differ from the reference's by no more
// than the form's precision (a 16-bit file's 5-bit channels, rounded by the
// writer, stay within 4 of the 24-bit picture; a swapped channel or byte
// would not).
TEST(Bmpsuite, FormsOfOnePicture) {
  struct Case {
    const char* file;
    const char* reference;
    int max_difference;
  } cases[] = {
      {"g/rgb16.bmp", "g/rgb24.bmp", 4},
      {"q/rgb16faketrns.bmp", "g/rgb16.bmp", 0},  // bit 15 set in some pixels
      {"g/pal8v4.bmp", "g/pal8.bmp", 0},
      {"g/pal8v5.bmp", "g/pal8.bmp", 0},
      {"q/rgb24prof.bmp", "g/rgb24.bmp", 0},  // a v5 header with an embedded profile
      {"q/rgb24lprof.bmp", "g/rgb24.bmp", 0},  // a v5 header naming a profile file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DecodedImage image, reference;
    ASSERT_EQ(load_file(SUITE + "/" + c.file, &image), 0);
    ASSERT_EQ(load_file(SUITE + "/" + c.reference, &reference), 0);
    ASSERT_EQ(image.width, reference.width);
    ASSERT_EQ(image.height, reference.height);
    int worst = 0;
    for (size_t i = 0; i < 3 * static_cast<size_t>(image.width) * image.height; ++i)
      worst = std::max(worst, std::abs(image.pixels.get()[i] - reference.pixels.get()[i]));
    EXPECT_LE(worst, c.max_difference);
  }
}

// What is refused stays refused: 32 bits, bit-field masks and compression.
TEST(Bmpsuite, RefusedForms) {
  for (const char* file : {"g/rgb32.bmp", "g/rgb16-565.bmp", "q/rgba16-5551.bmp", "q/rgb32-xbgr.bmp",
                           "g/pal8rle.bmp", "q/rgb24jpeg.bmp"}) {
    SCOPED_TRACE(file);
    DecodedImage image;
    EXPECT_EQ(load_file(SUITE + "/" + file, &image), BMP_ERR_FORMAT);
  }
}

}  // namespace
