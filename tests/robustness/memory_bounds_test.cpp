// SPDX-License-Identifier: MIT
// Memory against hostile input: lines of any length in a template or a
// firmware file are read in parts, never held whole, so a run under a small
// address-space limit ends as it would without one.
//
// Address-space limits mean nothing under AddressSanitizer, whose shadow
// memory is reserved up front, so these tests are skipped in such a build.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust_inputs.h"

namespace {

constexpr long MIB = 1024 * 1024;
// Far above what a run needs, far below the long line.
constexpr long LIMIT = 64 * MIB;
constexpr off_t LONG_LINE = 256 * MIB;

// A file of `before`, then `nul_bytes` NUL bytes that the sparse file does
// not store, then `after`.
void write_sparse(const std::string& path, const std::string& before, off_t nul_bytes,
                  const std::string& after) {
  write_file(path, before);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(before.size()) + nul_bytes), 0);
  FILE* f = fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  fwrite(after.data(), 1, after.size(), f);
  fclose(f);
}

const std::string HEAD = ":020000040000FA\r\n:02000002E0001C\r\n";
const std::string END = ":02000002F60006\r\n:00000001FF\r\n";

TEST(MemoryBounds, LongLinesAreStreamedUnderASmallLimit) {
  if (windows_programs()) GTEST_SKIP() << "an address-space limit (RLIMIT_AS): wine itself cannot start under it";
  if (SANITIZED) GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
  TempDir dir;
  write_file(dir.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  const std::string bmp = dir.file("in.bmp");
  write_sparse(dir.file("nul.he_"), "", LONG_LINE, "");
  write_sparse(dir.file("old.he_"), HEAD, LONG_LINE, "\r\n" + END);
  write_sparse(dir.file("record.he_"), HEAD + ":", LONG_LINE, "\r\n" + END);
  write_sparse(dir.file("head.he_"), "", LONG_LINE, "\r\n:02000002E0001C\r\n" + END);
  const std::string rejected = " doesn't appear to be a valid oemconfig!\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"corvane, a template of one NUL line", {CORVANE_BIN, bmp, dir.file("nul.he_"), dir.file("o.he_")},
       1, std::string("\n") + dir.file("nul.he_") + rejected},
      {"corvane, a long line of the old image",
       {CORVANE_BIN, bmp, dir.file("old.he_"), dir.file("o.he_")}, 0, ""},
      {"corvane-preview, a firmware file of one NUL line",
       {CORVANE_PREVIEW_BIN, dir.file("nul.he_"), dir.file("o.bmp")}, 1,
       "corvane-preview: " + dir.file("nul.he_") +
           ":1: the file ends with no line starting with :02000002F60006 from line 3 on\n"},
      {"corvane-preview, a long head line",
       {CORVANE_PREVIEW_BIN, dir.file("head.he_"), dir.file("o.bmp")}, 1,
       "corvane-preview: " + dir.file("head.he_") + ":3: the image data ends after 0 words, "
       "inside the 13-word header\n"},
      {"corvane-preview, a long line among the image's records",
       {CORVANE_PREVIEW_BIN, dir.file("record.he_"), dir.file("o.bmp")}, 1,
       "corvane-preview: " + dir.file("record.he_") + ":3: line too long for a record\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.address_space_limit = LIMIT;
    ProcessResult r = run_process(c.args, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
  // The old image's long line is dropped; the output is the usual one.
  EXPECT_EQ(read_file(dir.file("o.he_")).substr(0, HEAD.size()), HEAD);
  EXPECT_LT(read_file(dir.file("o.he_")).size(), 64 * 1024u);
}

TEST(MemoryBounds, TailLinesOfAnyLengthAreCopiedWhole) {
  if (windows_programs()) GTEST_SKIP() << "an address-space limit (RLIMIT_AS): wine itself cannot start under it";
  if (SANITIZED) GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
  TempDir dir;
  write_file(dir.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  const off_t length = 3 * LIMIT;
  write_sparse(dir.file("t.he_"), HEAD + ":02000002F60006\r\nX", length, "Y");
  ProcessOptions options;
  options.address_space_limit = LIMIT;
  ProcessResult r = run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("o.he_")},
                                options);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.file("o.he_").c_str(), &st), 0);
  // The head, the records, the end line, then the long line with CR LF.
  FILE* f = fopen(dir.file("o.he_").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const off_t tail = 1 + length + 1 + 2;
  ASSERT_EQ(fseeko(f, st.st_size - tail, SEEK_SET), 0);
  std::string first(1, '\0');
  EXPECT_EQ(fread(first.data(), 1, 1, f), 1u);
  EXPECT_EQ(first, "X");
  ASSERT_EQ(fseeko(f, st.st_size - 3, SEEK_SET), 0);
  std::string last(3, '\0');
  EXPECT_EQ(fread(last.data(), 1, 3, f), 3u);
  EXPECT_EQ(last, "Y\r\n");
  fclose(f);
}

// A 1-bit bitmap of 20000 x 5001 whose rows a sparse file does not store:
// corvane checks it row by row and refuses its size, as it would have after
// filling 300 MB of pixels; corvane-fit refuses it from its header (it is
// just over 100 million pixels). tools/measure-rss runs the 40000 x 50000
// one. One row as wide as a header allows (2^31 - 1 pixels, a 256 MiB row
// of which the sparse file stores nothing) must not cost its 6 GiB of
// pixels either.
TEST(MemoryBounds, AHugeDeclaredPictureCostsNothing) {
  if (windows_programs()) GTEST_SKIP() << "an address-space limit (RLIMIT_AS): wine itself cannot start under it";
  if (SANITIZED) GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
  TempDir dir;
  bmp_builder::Bmp b;
  b.width = 20000;
  b.height = 5001;
  b.bit_count = 1;
  b.table = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
  b.pixel = nullptr;
  const std::vector<uint8_t> head = bmp_builder::build(b);
  const off_t rows = off_t{2500} * 5001;
  write_sparse(dir.file("huge.bmp"), std::string(head.begin(), head.end()), rows, "");
  write_sparse(dir.file("cut.bmp"), std::string(head.begin(), head.end()), rows - 4000, "");
  bmp_builder::Bmp w = b;
  w.width = INT32_MAX;
  w.height = 1;
  const std::vector<uint8_t> wide_head = bmp_builder::build(w);
  write_sparse(dir.file("wide.bmp"), std::string(wide_head.begin(), wide_head.end()),
               off_t{1} << 28, "");
  write_file(dir.file("t.he_"), robust::firmware_template(4));
  const std::string too_large =
      "corvane-fit: " + dir.file("huge.bmp") + ": the picture is too large (20000 x 5001)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"corvane", {CORVANE_BIN, dir.file("huge.bmp"), dir.file("t.he_"), dir.file("o.he_")},
       robust::SIZE_ERROR},
      {"corvane, the rows cut short", {CORVANE_BIN, dir.file("cut.bmp"), dir.file("t.he_"), dir.file("o.he_")},
       robust::READ_ERROR},
      {"corvane, one row of 2^31 - 1 pixels",
       {CORVANE_BIN, dir.file("wide.bmp"), dir.file("t.he_"), dir.file("o.he_")}, robust::SIZE_ERROR},
      {"corvane-fit", {CORVANE_FIT_BIN, dir.file("huge.bmp"), dir.file("o.bmp")}, too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.address_space_limit = LIMIT;
    ProcessResult r = run_process(c.args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(robust::tree(dir.path()), (std::vector<std::string>{"cut.bmp", "huge.bmp", "t.he_", "wide.bmp"}));
}

}  // namespace
