// SPDX-License-Identifier: MIT
// Nothing is lost on a failure: on every way the binary can fail, a file
// that had the output's name is left exactly as it was (bytes, inode, mode,
// modification time), no file appears or goes anywhere in its folder, and a
// full disk is reported as a write error. Where the output's name is also one
// of the inputs, the input is what a half-done run would destroy, so most
// rows name an input as the output.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust_inputs.h"

namespace {

const std::string OLD_OUTPUT = "a firmware file that was here before\r\n";

// The files a row runs on; setup() names and makes what it needs.
struct Scene {
  std::vector<std::string> args;  // after the program name
  std::string output;             // the file that must survive, usually args[2]
  long file_size_limit = -1;      // bytes, with SIGXFSZ ignored; -1 for none
};

struct LostCase {
  const char* name;
  std::function<Scene(const TempDir&)> setup;
  std::string err;  // "@out" and "@tpl" stand for the output's and the template's names
  int status;
};

std::string bitmap_file(const TempDir& d) {
  write_file(d.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  return d.file("in.bmp");
}

std::string template_file(const TempDir& d, int tail_records = 8) {
  write_file(d.file("x1oemconfig.he_"), robust::firmware_template(tail_records));
  return d.file("x1oemconfig.he_");
}

std::string old_output(const TempDir& d) {
  write_file(d.file("out.he_"), OLD_OUTPUT);
  chmod(d.file("out.he_").c_str(), 0640);
  return d.file("out.he_");
}

// Bytes of the output a successful run writes for these inputs.
long finished_size(const std::string& bitmap, const std::string& templ) {
  TempDir scratch;
  ProcessResult r = run_process({CORVANE_BIN, bitmap, templ, scratch.file("o.he_")});
  return r.status == 0 ? static_cast<long>(read_file(scratch.file("o.he_")).size()) : -1;
}

Scene convert_over(const std::string& bitmap, const std::string& templ, const std::string& out) {
  return {{bitmap, templ, out}, out};
}

std::vector<LostCase> lost_cases() {
  const std::string writing = "Error writing output file @out\n";
  return {
      {"usage: a fourth argument after the output",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d), old_output(d));
         r.args.push_back(d.file("more.he_"));
         return r;
       },
       "", 2},
      {"missing bitmap",
       [](const TempDir& d) { return convert_over(d.file("none.bmp"), template_file(d), old_output(d)); },
       "Error opening file @dir/none.bmp\n", 1},
      {"unreadable bitmap named as the output",
       [](const TempDir& d) {
         std::vector<uint8_t> cut = robust::two_colour_bitmap(800, 600, false);
         cut.resize(cut.size() / 2);
         write_file(d.file("in.bmp"), cut);
         return convert_over(d.file("in.bmp"), template_file(d), d.file("in.bmp"));
       },
       robust::READ_ERROR, 1},
      {"801 x 600 bitmap named as the output",
       [](const TempDir& d) {
         write_file(d.file("in.bmp"), robust::two_colour_bitmap(801, 600, false));
         return convert_over(d.file("in.bmp"), template_file(d), d.file("in.bmp"));
       },
       robust::SIZE_ERROR, 1},
      // The output is the picture it is made from: by its own name, a
      // symbolic link or a hard link.
      {"bitmap named as the output",
       [](const TempDir& d) { return convert_over(bitmap_file(d), template_file(d), d.file("in.bmp")); },
       "Error: @out is the input bitmap itself; not overwriting it.\n", 1},
      {"symbolic link to the bitmap as the output",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d), d.file("link.bmp"));
         symlink("in.bmp", d.file("link.bmp").c_str());
         r.output = d.file("in.bmp");
         return r;
       },
       "Error: @out is the input bitmap itself; not overwriting it.\n", 1},
      {"hard link to the bitmap as the output",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d), d.file("other.he_"));
         link(d.file("in.bmp").c_str(), d.file("other.he_").c_str());
         r.output = d.file("in.bmp");
         return r;
       },
       "Error: @out is the input bitmap itself; not overwriting it.\n", 1},
      {"missing template",
       [](const TempDir& d) { return convert_over(bitmap_file(d), d.file("none.he_"), old_output(d)); },
       "Error opening file @tpl\n", 1},
      {"template is a folder",
       [](const TempDir& d) {
         mkdir(d.file("folder").c_str(), 0755);
         write_file(d.file("folder/inside"), "x");
         return convert_over(bitmap_file(d), d.file("folder"), old_output(d));
       },
       "Error opening file @tpl\n", 1},
      {"image too large, bitmap named as the output",
       [](const TempDir& d) {
         write_file(d.file("in.bmp"), robust::two_colour_bitmap(800, 600, true));
         return convert_over(d.file("in.bmp"), template_file(d), d.file("in.bmp"));
       },
       "\nError: Encoded image is too large. Try a simpler image.\n", 1},
      {"output folder missing",
       [](const TempDir& d) { return convert_over(bitmap_file(d), template_file(d), d.file("none/out.he_")); },
       "Error opening output file @out\n", 1},
      {"output is a folder holding a file",
       [](const TempDir& d) {
         mkdir(d.file("folder").c_str(), 0755);
         write_file(d.file("folder/inside"), "x");
         return convert_over(bitmap_file(d), template_file(d), d.file("folder"));
       },
       "Error opening output file @out\n", 1},
      {"rejected template named as the output",
       [](const TempDir& d) {
         write_file(d.file("x1oemconfig.he_"), ":020000040000FA\r\n:02000002E0001C\r\n:00000001FF\r\n");
         return convert_over(bitmap_file(d), d.file("x1oemconfig.he_"), d.file("x1oemconfig.he_"));
       },
       "\n@tpl doesn't appear to be a valid oemconfig!\n", 1},
      // Reading this process's own memory at address 0 fails with EIO.
      {"template read error",
       [](const TempDir& d) { return convert_over(bitmap_file(d), "/proc/self/mem", old_output(d)); },
       "Error reading file @tpl\n", 1},
      {"full disk at the first byte, template named as the output",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d), d.file("x1oemconfig.he_"));
         r.file_size_limit = 0;
         return r;
       },
       writing, 1},
      {"full disk one byte short, template named as the output",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d), d.file("x1oemconfig.he_"));
         r.file_size_limit = finished_size(r.args[0], r.args[1]) - 1;
         return r;
       },
       writing, 1},
      // A failed run gives no warning about the template's cut end.
      {"full disk, template cut short",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d), old_output(d));
         const std::string whole = read_file(r.args[1]);
         write_file(r.args[1], whole.substr(0, whole.size() - 20));
         r.file_size_limit = 1000;
         return r;
       },
       writing, 1},
      {"full disk after the first 64 KiB block",
       [](const TempDir& d) {
         Scene r = convert_over(bitmap_file(d), template_file(d, 5000), old_output(d));
         r.file_size_limit = 100000;  // of some 250,000 bytes
         return r;
       },
       writing, 1},
  };
}

std::string fill(std::string text, const TempDir& d, const Scene& run) {
  const std::pair<std::string, std::string> keys[] = {
      {"@out", run.args.size() > 2 ? run.args[2] : ""},
      {"@tpl", run.args.size() > 1 ? run.args[1] : ""},
      {"@dir", d.path()}};
  for (const auto& [key, value] : keys)
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostData : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostData, FailureLeavesTheOldFileAndNoOther) {
  const LostCase& c = GetParam();
  TempDir dir;
  const Scene run = c.setup(dir);
  ASSERT_FALSE(run.file_size_limit < -1) << "the finished size could not be measured";
  const robust::FileState before = robust::file_state(run.output);
  const std::vector<std::string> names = robust::tree(dir.path());
  // The clock must be able to show a rewrite as a new modification time.
  usleep(20000);

  std::vector<std::string> args = {CORVANE_BIN};
  args.insert(args.end(), run.args.begin(), run.args.end());
  ProcessOptions options;
  options.file_size_limit = run.file_size_limit;
  ProcessResult r = run_process(args, options);

  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, fill(c.err, dir, run));
  EXPECT_TRUE(robust::file_state(run.output) == before) << run.output << " changed";
  EXPECT_EQ(robust::tree(dir.path()), names);
}

// The check above sees a replaced file: a successful run over the same kind
// of inputs does replace the output, and leaves nothing else behind.
TEST(LostDataControl, SuccessReplacesTheOutputAndLeavesNoOther) {
  TempDir dir;
  const Scene run = convert_over(bitmap_file(dir), template_file(dir), old_output(dir));
  const robust::FileState before = robust::file_state(run.output);
  const std::vector<std::string> names = robust::tree(dir.path());
  usleep(20000);
  ProcessResult r = run_process({CORVANE_BIN, run.args[0], run.args[1], run.args[2]});
  ASSERT_EQ(r.status, 0) << r.err;
  const robust::FileState after = robust::file_state(run.output);
  EXPECT_NE(after.bytes, before.bytes);
  EXPECT_NE(after.inode, before.inode);
  if (!windows_programs()) {  // a Windows file has no permission bits
    EXPECT_EQ(after.mode, before.mode);
  }
  EXPECT_EQ(robust::tree(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(robust, LostData, ::testing::ValuesIn(lost_cases()),
                         [](const ::testing::TestParamInfo<LostCase>& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
