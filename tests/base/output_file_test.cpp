// SPDX-License-Identifier: MIT
// The output file through symbolic links: the file a link names is written
// and the link stays, whether that file exists yet or not; a link that leads
// nowhere a file can be made is refused at once and left as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/output_file.h"
#include "support/files.h"

namespace {

const std::string CONTENT = ":00000001FF\r\n";

constexpr int WRITTEN = 0;
constexpr int NOT_OPENED = 1;  // refused at once, before anything is written
constexpr int NOT_COMMITTED = 2;

int write_output(const std::string& path) {
  OutputFile output;
  if (output.open(path.c_str()) != 0) return NOT_OPENED;
  return write_and_commit(output, reinterpret_cast<const uint8_t*>(CONTENT.data()),
                          CONTENT.size()) == 0
             ? WRITTEN
             : NOT_COMMITTED;
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(OutputFile, ALinkToAFileNotYetMadeMakesThatFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it holds
    std::string written;                                      // "" when refused
  } cases[] = {
      {"to a new name beside it", {{"out.he_", "new.he_"}}, "new.he_"},
      {"to a new name in another folder", {{"out.he_", "sub/new.he_"}}, "sub/new.he_"},
      {"relative to the link's own folder", {{"out.he_", "sub/l2"}, {"sub/l2", "../new.he_"}},
       "new.he_"},
      {"into a folder that does not exist", {{"out.he_", "missing/new.he_"}}, ""},
      {"in a loop", {{"out.he_", "l2"}, {"l2", "out.he_"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const auto& [link, target] : c.links) {
      ASSERT_EQ(symlink(target.c_str(), dir.file(link).c_str()), 0);
    }
    const int status = write_output(dir.file("out.he_"));
    EXPECT_TRUE(is_link(dir.file("out.he_"))) << "the link was replaced";
    if (c.written.empty()) {
      EXPECT_EQ(status, NOT_OPENED);
      EXPECT_EQ(dir.entries().size(), 1 + c.links.size());
    } else {
      EXPECT_EQ(status, WRITTEN);
      EXPECT_EQ(read_file(dir.file(c.written)), CONTENT);
    }
  }
}

}  // namespace
