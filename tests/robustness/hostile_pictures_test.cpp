// SPDX-License-Identifier: MIT
// corvane-fit against the hostile pictures of
// tests/support/make_hostile_pictures.py, one test a probe: its exit
// status and message, no output unless it succeeds, and nothing left in
// TMPDIR, whatever the decoder below did. (Their peak memory is measured by
// tools/measure-rss, from the same table.)
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "robust_inputs.h"
#include "support/process.h"

namespace {

// One row of the table. An `input` that starts with '|' is a shell command whose output is piped
// in, otherwise a file name; an `err` that ends in "..." gives only the start of the message; an
// `out` of "-" leaves standard output unchecked.
struct Probe {
  std::string name, input, err, out;
  int status = 0;
};

// getline yields nothing after a final separator, so the empty last field is added by hand: "a\t"
// gives "a" and "". An empty line gives no fields.
std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, by)) fields.push_back(field);
  if (!line.empty() && line.back() == by) fields.emplace_back();
  return fields;
}

// The table, as the script lists it.
const std::vector<Probe>& probes() {
  // Run once a process, so the indexes handed out at registration still name the same rows when
  // the tests run.
  static const std::vector<Probe> all = [] {
    std::vector<Probe> rows;
    const ProcessResult list = run_process({"/usr/bin/python3", CORVANE_MAKE_HOSTILE, "--list"});
    std::istringstream in(list.out);
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split(line, '\t');
      if (f.size() != 6) continue;
      // The status is the table's third column but Probe's last member, hence the order f[3],
      // f[4], f[2].
      rows.push_back({f[0], f[1], f[3], f[4], std::stoi(f[2])});
    }
    return rows;
  }();
  return all;
}

std::string replaced(std::string text, const std::string& name) {
  const size_t at = text.find("@in");
  if (at != std::string::npos) text.replace(at, 3, name);
  return text;
}

// The parameter is a row's index, not the row, because the script's --only takes that number too.
class HostilePicture : public testing::TestWithParam<size_t> {};

TEST_P(HostilePicture, EndsAsItMustAndLeavesNothing) {
  if (windows_programs()) {
    GTEST_SKIP() << "the table holds what the Linux decoder process makes of each picture; the "
                    "Windows reader's refusals are in tests/cli/windows_pictures_test.cpp";
  }
#ifndef CORVANE_WITH_VIPS
  GTEST_SKIP() << "built without libvips";
#endif
  const Probe& p = probes()[GetParam()];
  // Separate folders, so that whatever is found in `tmp` afterwards was left by the run.
  TempDir pictures, tmp, outputs;
  ASSERT_EQ(run_process({"/usr/bin/python3", CORVANE_MAKE_HOSTILE, pictures.path(), "--only",
                         std::to_string(GetParam())})
                .status,
            0);
  const std::string out = outputs.file("out.bmp");
  std::vector<std::string> args;
  std::string name;
  if (p.input[0] == '|') {
    name = "/dev/stdin";
    // sh -c takes the arguments after the command as $0 and $1, so the paths need no quoting; a
    // pipeline's status is its last command's, here the converter's.
    args = {"/bin/sh", "-c", p.input.substr(1) + " | exec \"$0\" /dev/stdin \"$1\"", CORVANE_FIT_BIN,
            out};
  } else {
    name = pictures.file(p.input);
    args = {CORVANE_FIT_BIN, name, out};
  }
  ProcessOptions options;
  options.env = {"TMPDIR=" + tmp.path()};
  const ProcessResult r = run_process(args, options);
  EXPECT_EQ(r.status, p.status) << r.err;
  const std::string err = replaced(p.err, name);
  if (err.size() >= 3 && err.compare(err.size() - 3, 3, "...") == 0) {
    // rfind from position 0 can match only at the start.
    EXPECT_EQ(r.err.rfind(err.substr(0, err.size() - 3), 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  } else {
    EXPECT_EQ(r.err, err.empty() ? "" : err + "\n");
  }
  if (p.out != "-") {
    EXPECT_NE(r.out.find(p.out + "\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(file_exists(out), p.status == 0);
  EXPECT_EQ(robust::tree(tmp.path()), std::vector<std::string>{}) << "left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Probes, HostilePicture, testing::Range<size_t>(0, probes().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (char c : probes()[info.param].name) {
                             // Test names take no punctuation, so "a-b" becomes "ab"; rows must
                             // still differ without it, as duplicate names are refused.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
