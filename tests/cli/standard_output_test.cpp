// SPDX-License-Identifier: MIT
// A picture written to standard output ("-") by corvane-preview and
// corvane-fit: a terminal there is refused with exit 2 before anything is
// read; a failed write is a write failure, exit 1, told once, in the
// program's own words.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/common.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/process.h"
#include "support/standard_streams.h"

namespace {

const std::string EXAMPLE_TEMPLATE = std::string(CORVANE_EXAMPLES) + "/x1oemconfig.he_";

std::vector<uint8_t> flat_bitmap() {
  bmp_builder::Bmp b;
  b.width = 800;
  b.height = 600;
  b.pixel = [](int, int) { return uint32_t{0x336699}; };
  return bmp_builder::build(b);
}

// The two programs' files: a picture and the firmware corvane makes of it.
struct Files {
  TempDir dir;
  std::string picture = dir.file("in.bmp");
  std::string firmware = dir.file("a.he_");
  Files() {
    write_file(picture, flat_bitmap());
    const ProcessResult made = run_process({CORVANE_BIN, picture, EXAMPLE_TEMPLATE, firmware});
    EXPECT_EQ(made.status, 0) << made.err;
  }
};

// Run in-process on the streams the program is given.
TEST(PictureToStandardOutput, NotATerminalAndAFailedWriteIsAWriteFailure) {
  const Files files;
  const char* preview_argv[] = {"corvane-preview", files.firmware.c_str(), "-"};
  const char* fit_argv[] = {"corvane-fit", files.picture.c_str(), "-"};
  const std::string fit_report_end = "Writing the picture to standard output\n";
  struct Case {
    const char* name;
    ProgramRun run;
    const char* const* argv;
    std::FILE* (*open_out)();
    int status;
    std::string err;  // what standard error holds, or ends with after "..."
  } cases[] = {
      {"corvane-preview, a full device", run_preview, preview_argv,
       standard_streams::open_full_device, 1, "corvane-preview: -: error writing the file\n"},
      {"corvane-fit, a full device", run_corvane_fit, fit_argv, standard_streams::open_full_device,
       1, "..." + fit_report_end + "Error writing output file -\n"},
      {"corvane-preview, a terminal", run_preview, preview_argv, standard_streams::open_terminal, 2,
       "corvane-preview: -: standard output is a terminal; not writing a picture there\n"},
      {"corvane-fit, a terminal", run_corvane_fit, fit_argv, standard_streams::open_terminal, 2,
       "corvane-fit: -: standard output is a terminal; not writing a picture there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* out = c.open_out();
    // The devices come first, the terminals last.
    if (out == nullptr) GTEST_SKIP() << c.name << ": its stream cannot be opened here";
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(c.run(3, c.argv, out, err), c.status);
    std::fclose(out);
    const std::string told = standard_streams::read_and_close(err);
    if (c.err.rfind("...", 0) == 0) {
      const std::string end = c.err.substr(3);
      ASSERT_GE(told.size(), end.size()) << told;
      EXPECT_EQ(told.substr(told.size() - end.size()), end);
      EXPECT_EQ(told.find("Reading input file \"" + files.picture + "\"\n"), 0u) << told;
    } else {
      EXPECT_EQ(told, c.err);
    }
  }
}

// As the programs run: the write's failure is told once, by the program,
// not again as a failure of standard output at the end.
TEST(PictureToStandardOutput, AFailedWriteIsToldOnce) {
  const Files files;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string last_message;
  } cases[] = {
      {"corvane-preview", {CORVANE_PREVIEW_BIN, files.firmware, "-"},
       "corvane-preview: -: error writing the file\n"},
      {"corvane-fit", {CORVANE_FIT_BIN, files.picture, "-"}, "Error writing output file -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions full;
    full.stdout_path = "/dev/full";
    const ProcessResult r = run_process(c.args, full);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), c.last_message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_message.size()), c.last_message) << r.err;
    EXPECT_EQ(r.err.find(c.last_message), r.err.size() - c.last_message.size()) << r.err;
    EXPECT_EQ(r.err.find("Error writing to standard output"), std::string::npos) << r.err;
  }
}

}  // namespace
