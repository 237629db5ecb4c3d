// SPDX-License-Identifier: MIT
// The command line that the three programs share: --help and --version as
// the only argument, options among names, and "--" before names that look
// like options.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"

namespace {

// Starts the built programs as child processes, each run in a new temporary folder that is also
// its working directory, and checks exit status, output text and the files found there afterwards.
// A Program pairs the name expected in messages with the path to start. The tests loop over the
// three constants or over tables whose rows refer to them by reference, so the constants must
// outlive the tables. Relative names in the arguments resolve inside the folder, so a stray output
// would show in its listing.
struct Program {
  const char* name;  // as --version names it
  std::string path;
};

const Program CORVANE{"corvane", CORVANE_BIN};
const Program PREVIEW{"corvane-preview", CORVANE_PREVIEW_BIN};
const Program FIT{"corvane-fit", CORVANE_FIT_BIN};

// Turns the string from read_file into bytes, so that a file from disk can fill the same Case
// field as a built bitmap.
std::vector<uint8_t> bytes_of_file(const std::string& path) {
  const std::string text = read_file(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(CommandLine, HelpAndVersionAloneAnswerOnStandardOutput) {
  for (const Program& p : {CORVANE, PREVIEW, FIT}) {
    for (const char* arg : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(testing::Message() << p.name << " " << arg);
      TempDir dir;
      ProcessOptions options;
      options.cwd = dir.path();
      const ProcessResult r = run_process({p.path, arg}, options);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.find("Corvane: A utility"), std::string::npos) << "no banner";
      if (std::string(arg) == "--version") {
        EXPECT_EQ(r.out, std::string(p.name) + " " + CORVANE_VERSION_TEXT + "\n");
      } else {
        EXPECT_EQ(r.out.rfind("Usage: ", 0), 0u) << r.out;
        // The trailing space matters: without it "corvane" would also match an example that starts
        // with "corvane-preview".
        const std::string example = "\nExample:\n  " + std::string(p.name) + " ";
        for (const std::string& part : {std::string("--help"), std::string("--version"), example}) {
          EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
        }
      }
      EXPECT_TRUE(dir.entries().empty());
    }
  }
}

TEST(CommandLine, UnknownOptionsAndOptionsAmongNames) {
  const std::string fit_name = name_seen_by_program(FIT.path);
  const std::string fit_usage = "Usage: " + fit_name + " [options] <picture> <out.bmp>\n";
  // err is the whole of standard error. From "-zq" only the first letter is reported, while
  // "--frob=1" is reported with its value.
  struct Case {
    const Program& program;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {PREVIEW, {"-x", "a.he_", "b.bmp"}, 2,
       "corvane-preview: unknown option -x\nUsage: corvane-preview <firmware.he_> <out.bmp>\n"},
      {PREVIEW, {"a.he_", "--frob=1", "b.bmp"}, 2,
       "corvane-preview: unknown option --frob=1\nUsage: corvane-preview <firmware.he_> <out.bmp>\n"},
      {FIT, {"a.bmp", "-zq", "b.bmp"}, 2, fit_name + ": unknown option -z\n" + fit_usage},
      {FIT, {"--version=2"}, 2, fit_name + ": unknown option --version=2\n" + fit_usage},
      // corvane takes three names as they are, options or not.
      {CORVANE, {"--help", "b", "c"}, 1, "Error opening file --help\n"},
  };
  for (const Case& c : cases) {
    // Reading args[0] requires each row to hold at least one argument.
    SCOPED_TRACE(testing::Message() << c.program.name << " " << c.args[0]);
    TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path();
    std::vector<std::string> args = {c.program.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_process(args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The refusal has to come before an output file is created.
    EXPECT_TRUE(dir.entries().empty());
  }
}

// After "--" a name that looks like an option is a file: the input is named
// "--help" and the output "-o.bmp".
TEST(CommandLine, NamesAfterDoubleDash) {
  struct Case {
    const Program& program;
    std::vector<uint8_t> input;  // its bytes
    std::vector<std::string> options;
  } cases[] = {
      {PREVIEW, bytes_of_file(std::string(CORVANE_EXAMPLES) + "/x1oemconfig.he_"), {}},
      {FIT, bitmap_24(800, 600, shapes_rgb), {"--colors", "8"}},
      {FIT, bitmap_24(800, 600, shapes_rgb), {"--colors=8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.program.name << " " << c.options.size());
    TempDir dir;
    // Written by its full path here, but passed to the program below as the bare word "--help",
    // which could be taken for the option.
    write_file(dir.file("--help"), c.input);
    ProcessOptions options;
    options.cwd = dir.path();
    std::vector<std::string> args = {c.program.path};
    // The options must go in ahead of "--", since words after it count as names.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--", "--help", "-o.bmp"});
    const ProcessResult r = run_process(args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    // A BMP file opens with the letters BM, so this shows that a bitmap was written under that
    // name.
    EXPECT_EQ(read_file(dir.file("-o.bmp")).rfind("BM", 0), 0u);
  }
}

}  // namespace
