// SPDX-License-Identifier: MIT
// When memory runs out, every program says so and exits 1, leaving nothing
// behind; no allocation that fails ends a run by an exception let out.
//
// Allocations are made to fail by the fault injector, which cannot reach the
// sanitizers' own allocator, so the test is skipped in such a build.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust_inputs.h"
#include "support/fault_injection.h"

namespace {

// With every allocation from the k-th on failing, for each k from the first
// to one past the last a run makes, each program either finishes or ends
// with its own message and exit 1; it never aborts (an exception let out of
// the program), and never leaves a file behind.
TEST(MemoryBounds, RunningOutOfMemoryIsAMessageNeverACrash) {
  if (windows_programs()) GTEST_SKIP() << "allocation faults are planted in the POSIX C library (LD_PRELOAD)";
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail from outside";
  TempDir inputs;
  write_file(inputs.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  write_file(inputs.file("photo.bmp"), bmp_builder::build(robust::bitmap_800x600({40, 24})));
  write_file(inputs.file("t.he_"), robust::firmware_template(4));
  ASSERT_EQ(run_process({CORVANE_BIN, inputs.file("in.bmp"), inputs.file("t.he_"), inputs.file("fw.he_")})
                .status,
            0);
  const std::string bmp_error = "Error reading BMP. Try 24bit, uncompressed format.\n";
  struct Program {
    const char* name;
    std::vector<std::string> args;  // the output is appended
    const char* output;
    std::vector<std::string> messages;
  } programs[] = {
      {"corvane", {CORVANE_BIN, inputs.file("in.bmp"), inputs.file("t.he_")}, "out",
       {"Out of mem!\n", bmp_error}},
      {"corvane-preview", {CORVANE_PREVIEW_BIN, inputs.file("fw.he_")}, "out.bmp", {"out of memory\n"}},
      {"corvane-fit", {CORVANE_FIT_BIN, "--colors", "7", inputs.file("photo.bmp")}, "out.bmp",
       {"Out of mem!\n", bmp_error}},
  };
  for (const Program& p : programs) {
    bool finished = false;
    int failures = 0;
    for (long k = 0; k < 5000 && !finished; ++k) {
      SCOPED_TRACE(std::string(p.name) + ", allocations after the first " + std::to_string(k) + " fail");
      TempDir out;
      std::vector<std::string> args = p.args;
      args.push_back(out.file(p.output));
      ProcessOptions options;
      options.env = faults::with({faults::malloc_fails_after(k)});
      ProcessResult r = run_process(args, options);
      ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << ": " << r.err;
      if (r.status == 0) {
        finished = true;
        EXPECT_EQ(robust::tree(out.path()), std::vector<std::string>{p.output});
        continue;
      }
      ++failures;
      bool known = false;
      for (const std::string& m : p.messages) known = known || r.err.find(m) != std::string::npos;
      EXPECT_TRUE(known) << r.err;
      EXPECT_EQ(robust::tree(out.path()), std::vector<std::string>{}) << r.err;
    }
    EXPECT_TRUE(finished) << p.name << " never finished";
    EXPECT_GT(failures, 0) << p.name;
  }
}

}  // namespace
