// SPDX-License-Identifier: MIT
// The output file against the system: short writes, a failing fsync or
// rename, storage that changes a byte, writes that fail for good (a full
// file system, a file-size limit, a failing disk), names near the system's
// limits, the mode of a new file under each umask, the owner and group of a
// replaced file, and a run as an unprivileged user.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust_inputs.h"
#include "support/fault_injection.h"
#include "support/unprivileged.h"

namespace {

const std::string OLD_OUTPUT = "the firmware file that was here before\r\n";

// A bitmap and a template in a fresh folder, and the name of the output.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
    write_file(dir_.file("t.he_"), robust::firmware_template(4));
    reference_ = reference_output();
    ASSERT_FALSE(reference_.empty());
  }

  std::vector<std::string> args(const std::string& output) const {
    return {CORVANE_BIN, dir_.file("in.bmp"), dir_.file("t.he_"), output};
  }

  // What a run without any fault writes.
  std::string reference_output() const {
    TempDir scratch;
    ProcessResult r = run_process(args(scratch.file("o.he_")));
    return r.status == 0 ? read_file(scratch.file("o.he_")) : "";
  }

  TempDir dir_;
  std::string reference_;
};

// Each temporary file the output may be written to: an unnamed one where the
// file system has them, a named one where it has not.
const std::vector<std::pair<const char*, std::vector<std::string>>> TEMPORARIES = {
    {"unnamed temporary", {}},
    {"named temporary", {faults::NO_TMPFILE}},
};

TEST_F(Converter, FaultsOfTheSystemCallsNeverLeaveAWrongFile) {
  if (windows_programs()) GTEST_SKIP() << "faults are planted in the POSIX system calls (LD_PRELOAD)";
  struct Case {
    const char* name;
    std::string fault;
    bool succeeds;
  } cases[] = {
      // A short write is no failure: what is left is written next.
      {"short writes", faults::SHORT_WRITES, true},
      // Not known to be on the disk, so it must not take the output's name.
      {"fsync fails", faults::FSYNC_FAILS, false},
      {"rename fails", faults::RENAME_FAILS, false},
      // The 40th byte lies in the image's first record: read back, it
      // differs from what was written. The rest of the firmware is checked
      // as well: a byte of its first line, or of its last.
      {"storage changes a byte of the image", faults::flip_byte(40), false},
      {"storage changes a byte of the first line", faults::flip_byte(3), false},
      {"storage changes a byte of the last line",
       faults::flip_byte(static_cast<long>(reference_.size()) - 5), false},
  };
  const std::string out = dir_.file("out.he_");
  for (const Case& c : cases) {
    for (const auto& [temporary, extra] : TEMPORARIES) {
      SCOPED_TRACE(std::string(c.name) + ", " + temporary);
      write_file(out, OLD_OUTPUT);
      const std::vector<std::string> before = robust::tree(dir_.path());
      std::vector<std::string> env = {c.fault};
      env.insert(env.end(), extra.begin(), extra.end());
      ProcessOptions options;
      options.env = faults::with(env);
      ProcessResult r = run_process(args(out), options);
      if (c.succeeds) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(out) == reference_) << "the output differs from a run without faults";
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing output file " + out + "\n");
        EXPECT_TRUE(read_file(out) == OLD_OUTPUT) << "the old output was replaced";
      }
      EXPECT_EQ(robust::tree(dir_.path()), before) << "a file was left or lost";
    }
  }
}

// A file system of 1 MiB of its own, a tmpfs mounted for the test (which
// needs root), on which a write past its room fails with ENOSPC.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    if (mkdir(path.c_str(), 0755) != 0) {
      why_ = std::string("cannot make ") + path + ": " + std::strerror(errno);
    } else if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") != 0) {
      why_ = std::string("cannot mount a tmpfs (it needs root): ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallFileSystem() {
    if (mounted_) umount(path_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  // Why it could not be had; empty once it is mounted.
  const std::string& unavailable() const { return why_; }

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// A write that fails for good ends the run at once, whatever the program
// and however much is left to write: an endless template line
// (/dev/zero), a tail of 3 MB, or a BMP of 1.4 MB, going to a file system
// of 1 MiB, under a file-size limit of 1 MiB, or to a disk whose writes fail
// after 1 MiB (a short write first). The temporary file goes, the old output
// stays, and the message is the write error's.
class WriteFailure : public ::testing::Test {
 protected:
  static constexpr long MIB = 1024 * 1024;

  void SetUp() override {
    if (windows_programs()) GTEST_SKIP() << "LD_PRELOAD faults, POSIX limits and a mounted tmpfs";
    write_file(bmp_, robust::two_colour_bitmap(800, 600, false));
    write_file(dir_.file("tail.he_"), robust::firmware_template(70000));
    ASSERT_GT(read_file(dir_.file("tail.he_")).size(), 3000000u);
    write_file(dir_.file("t.he_"), robust::firmware_template(4));
    ASSERT_EQ(run_process({CORVANE_BIN, bmp_, dir_.file("t.he_"), dir_.file("fw.he_")}).status, 0);
  }

  // Runs each program with its output in `folder` under `options`.
  void expect_each_run_ends_at_once(const std::string& folder, ProcessOptions options) {
    struct Run {
      const char* name;
      std::vector<std::string> args;
      std::string err;
    };
    const std::string out = folder + "/out.he_", bmp_out = folder + "/out.bmp";
    const std::string writing = "Error writing output file ";
    const Run runs[] = {
        {"corvane, an endless template line", {CORVANE_BIN, bmp_, "/dev/zero", out}, writing + out + "\n"},
        {"corvane, a tail of 3 MB", {CORVANE_BIN, bmp_, dir_.file("tail.he_"), out}, writing + out + "\n"},
        {"corvane-fit", {CORVANE_FIT_BIN, bmp_, bmp_out}, writing + bmp_out + "\n"},
        {"corvane-preview", {CORVANE_PREVIEW_BIN, dir_.file("fw.he_"), bmp_out},
         "corvane-preview: " + bmp_out + ": error writing the file\n"},
    };
    options.kill_after_seconds = 60;  // the copy of an endless line that goes on
    for (const Run& run : runs) {
      SCOPED_TRACE(run.name);
      write_file(run.args.back(), OLD_OUTPUT);
      const std::vector<std::string> before = robust::tree(folder);
      ProcessResult r = run_process(run.args, options);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err, run.err);
      EXPECT_EQ(read_file(run.args.back()), OLD_OUTPUT) << "the old output was replaced";
      EXPECT_EQ(robust::tree(folder), before) << "a file was left or lost";
      unlink(run.args.back().c_str());
    }
  }

  TempDir dir_;
  const std::string bmp_ = dir_.file("in.bmp");
};

TEST_F(WriteFailure, OnAFullFileSystem) {
  SmallFileSystem small(dir_.file("small"));
  if (!small.unavailable().empty()) GTEST_SKIP() << small.unavailable();
  expect_each_run_ends_at_once(dir_.file("small"), {});  // ENOSPC
}

TEST_F(WriteFailure, UnderAFileSizeLimit) {
  ProcessOptions options;
  options.file_size_limit = MIB;  // EFBIG
  expect_each_run_ends_at_once(dir_.path(), options);
}

TEST_F(WriteFailure, OnADiskThatFailsAfterAShortWrite) {
  ProcessOptions options;
  options.env = faults::with({faults::write_fails_after(MIB - 5)});  // EIO
  expect_each_run_ends_at_once(dir_.path(), options);
}

TEST_F(Converter, AnyNameTheSystemAcceptsWorks) {
  if (windows_programs()) GTEST_SKIP() << "POSIX name limits and O_TMPFILE (WindowsPrograms.LongNamesAndDeepFolders)";
  // A base name of 255 characters (NAME_MAX), and a path of 4095 (the
  // longest that PATH_MAX allows) reached through folders of long names,
  // ending in a name of 255 characters or of one.
  const std::string longest_base(255, 'n');
  std::string deep = dir_.path();
  while (deep.size() + 1 + 200 + 1 + 255 <= 4095) {
    deep.append("/").append(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  const size_t last_folder = 4095 - deep.size() - 1 - 1 - 255;  // "/" + it + "/" + 255
  deep.append("/").append(last_folder, 'e');
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  const std::string names[] = {dir_.file(longest_base), deep + "/" + longest_base, deep + "/x"};
  ASSERT_EQ(names[1].size(), 4095u);
  for (const std::string& name : names) {
    for (const auto& [temporary, extra] : TEMPORARIES) {
      SCOPED_TRACE("path of " + std::to_string(name.size()) + " characters, " + temporary);
      ProcessOptions options;
      options.env = faults::with(extra);
      ProcessResult r = run_process(args(name), options);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file(name) == reference_);
      unlink(name.c_str());
    }
  }
  // One character more than the file system allows is refused at once.
  const std::string too_long = dir_.file(longest_base + "n");
  const std::vector<std::string> before = robust::tree(dir_.path());
  ProcessResult r = run_process(args(too_long));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error opening output file " + too_long + "\n");
  EXPECT_EQ(robust::tree(dir_.path()), before);
}

TEST_F(Converter, NewFileModeIsPlainLessTheUmask) {
  if (windows_programs()) GTEST_SKIP() << "permission bits and the umask: a Windows file has attributes";
  const std::string out = dir_.file("new.he_");
  for (int mask : {022, 077, 0}) {
    for (const auto& [temporary, extra] : TEMPORARIES) {
      SCOPED_TRACE("umask " + std::to_string(mask) + ", " + temporary);
      unlink(out.c_str());
      ProcessOptions options;
      options.umask = mask;
      options.env = faults::with(extra);
      ASSERT_EQ(run_process(args(out), options).status, 0);
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666u & ~static_cast<unsigned>(mask));
    }
  }
}

// A replaced file keeps its owner and group. Changing an owner needs root,
// so this runs only as root.
TEST_F(Converter, ReplacedFileKeepsItsOwnerAndGroup) {
  if (windows_programs()) GTEST_SKIP() << "owners and groups: a Windows file keeps its security through ReplaceFileW";
  if (geteuid() != 0) GTEST_SKIP() << "not root: only root can give a file to another owner";
  const std::string out = dir_.file("theirs.he_");
  struct Owner {
    uid_t uid;
    gid_t gid;
  } owners[] = {{unprivileged::NOBODY, unprivileged::NOBODY}, {0, 100}, {unprivileged::NOBODY, 0}};
  for (const Owner& o : owners) {
    for (const auto& [temporary, extra] : TEMPORARIES) {
      SCOPED_TRACE(std::to_string(o.uid) + ":" + std::to_string(o.gid) + ", " + temporary);
      write_file(out, OLD_OUTPUT);
      ASSERT_EQ(chown(out.c_str(), o.uid, o.gid), 0);
      ASSERT_EQ(chmod(out.c_str(), 0640), 0);
      ProcessOptions options;
      options.env = faults::with(extra);
      ASSERT_EQ(run_process(args(out), options).status, 0);
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, o.uid);
      EXPECT_EQ(st.st_gid, o.gid);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_TRUE(read_file(out) == reference_);
    }
  }
}

// As nobody, in a folder of nobody's: a read-only file of one's own is not
// replaced (renaming over it would be allowed, but the user has said it is
// not to be written), a writable one is, and a group-shared file that
// another user owns keeps its group when the user belongs to it.
TEST_F(Converter, UnprivilegedUserKeepsToPermissions) {
  if (windows_programs()) GTEST_SKIP() << "a POSIX user and permission bits";
  const std::string why = unprivileged::unavailable(CORVANE_BIN);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir home;
  ASSERT_TRUE(unprivileged::give(home.path()));
  // nobody must be able to read the inputs.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  constexpr gid_t SHARED = 100;
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::string groups;  // nobody's supplementary groups
    int status;
    gid_t gid_after;
  } cases[] = {
      {"own file, read-only", unprivileged::NOBODY, unprivileged::NOBODY, 0444, "", 1, 0},
      {"own file, writable", unprivileged::NOBODY, unprivileged::NOBODY, 0644, "", 0,
       unprivileged::NOBODY},
      {"root's file, shared with a group nobody is in", 0, SHARED, 0664, std::to_string(SHARED), 0,
       SHARED},
  };
  const std::string out = home.file("out.he_");
  for (const Case& c : cases) {
    for (const auto& [temporary, extra] : TEMPORARIES) {
      SCOPED_TRACE(std::string(c.name) + ", " + temporary);
      write_file(out, OLD_OUTPUT);
      ASSERT_EQ(chown(out.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
      ProcessOptions options;
      options.env = faults::with(extra);
      ProcessResult r = run_process(unprivileged::as_nobody(args(out), c.groups), options);
      EXPECT_EQ(r.status, c.status) << r.err;
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      if (c.status != 0) {
        EXPECT_EQ(r.err, "Error opening output file " + out + "\n");
        EXPECT_EQ(read_file(out), OLD_OUTPUT);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
      } else {
        EXPECT_TRUE(read_file(out) == reference_);
        EXPECT_EQ(st.st_gid, c.gid_after);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
      }
      EXPECT_EQ(robust::tree(home.path()), std::vector<std::string>{"out.he_"});
    }
  }
}

}  // namespace
