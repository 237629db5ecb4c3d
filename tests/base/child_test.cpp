// SPDX-License-Identifier: MIT
// The child process that corvane-fit starts for its decoder: what it gets
// (a folder of its own, given descriptors and environment, nothing else),
// how it is bound (memory, processor time, wall-clock time, file size, the
// parent's death), how its end is told, and that its folder goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/child.h"
#include "support/files.h"

namespace {

// TMPDIR set to a fresh folder for as long as it lives.
class TempRoot {
 public:
  TempRoot() {
    const char* old = ::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~TempRoot() {
    if (had_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_;
  bool had_ = false;
};

struct Ran {
  int started = -1;
  std::string out;
  ChildStatus status;
  std::string folder;
};

// Runs `args` to its end (or stops it after its first output, `stop`).
Ran run(const std::vector<std::string>& args, const ChildLimits& limits = {},
        const std::vector<std::string>& env = {}, int input = -1, int extra = -1,
        bool stop = false) {
  Ran r;
  ChildTarget child;
  if (platform_child_folder(&child) != 0) return r;
  r.folder = child.folder_path;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  r.started = platform_child_start(&child, args[0], args, env, input >= 0 ? input : null, extra,
                                   limits);
  ::close(null);
  char buffer[4096];
  int64_t n;
  while (r.started == 0 && (n = platform_child_read(&child, reinterpret_cast<uint8_t*>(buffer),
                                                    sizeof buffer)) > 0) {
    r.out.append(buffer, static_cast<size_t>(n));
    if (stop) break;
  }
  r.status = platform_child_finish(&child, stop);
  return r;
}

TEST(Child, RunsInAFolderOfItsOwnWithWhatItIsGivenAndNothingElse) {
  TempFile input("the input\n");
  TempFile extra("the extra descriptor\n");
  TempRoot root;
  // A descriptor this process holds without close-on-exec: not inherited.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 4);
  const std::string script =
      "pwd; cat; cat <&3; echo made > file; mkdir -p sub/deeper; echo x > sub/deeper/f; "
      "test -e /proc/self/fd/" + std::to_string(leaked) + " && echo leaked; /usr/bin/env";
  const Ran r = run({"/bin/sh", "-c", script}, {}, {"ONLY=this"}, input.fd(), extra.fd());
  ::close(leaked);
  ASSERT_EQ(r.started, 0);
  EXPECT_EQ(r.status.end, ChildEnd::EXITED);
  EXPECT_EQ(r.status.code, 0);
  EXPECT_EQ(r.folder.rfind(root.dir().path() + "/corvane-fit-", 0), 0u) << r.folder;
  // The shell adds PWD (and may add SHLVL and _) to what it was given.
  EXPECT_EQ(r.out.rfind(r.folder + "\nthe input\nthe extra descriptor\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("leaked"), std::string::npos);
  EXPECT_NE(r.out.find("\nONLY=this\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HOME="), std::string::npos) << r.out;
  EXPECT_TRUE(root.dir().entries().empty()) << "the child's folder is left";
}

TEST(Child, ItsLimitsAndItsEndAreTold) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ChildLimits limits;
    ChildEnd end;
    int code;
  } cases[] = {
      {"exit status", {"/bin/sh", "-c", "exit 7"}, {}, ChildEnd::EXITED, 7},
      {"crash", {"/bin/sh", "-c", "kill -SEGV $$"}, {}, ChildEnd::SIGNALLED, SIGSEGV},
      {"processor time", {"/bin/sh", "-c", "while :; do :; done"}, {0, 1, 0, 0},
       ChildEnd::CPU_TIME, 0},
      {"wall-clock time", {"/bin/sleep", "30"}, {0, 0, 1, 0}, ChildEnd::WALL_TIME, 0},
      {"file size", {"/bin/sh", "-c", "exec head -c 3000000 /dev/zero > big"}, {0, 0, 0, 1 << 20},
       ChildEnd::SIGNALLED, SIGXFSZ},
      // The address space: 256 MiB cannot be had within 64; the allocation
      // watch then turns the abort into its exit status.
      {"memory, watched", {CORVANE_ALLOCATION_PROBE, "256"}, {64 << 20, 0, 0, 0},
       ChildEnd::EXITED, 3},
      {"abort, not about memory", {CORVANE_ALLOCATION_PROBE, "1"}, {64 << 20, 0, 0, 0},
       ChildEnd::SIGNALLED, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    const Ran r = run(c.args, c.limits);
    ASSERT_EQ(r.started, 0);
    EXPECT_EQ(static_cast<int>(r.status.end), static_cast<int>(c.end));
    EXPECT_EQ(r.status.code, c.code);
    EXPECT_TRUE(root.dir().entries().empty());
  }
  EXPECT_EQ(platform_signal_name(SIGABRT), "SIGABRT");
}

TEST(Child, IsStoppedWhenToldAndDiesWithItsParent) {
  TempRoot root;
  const auto start = std::chrono::steady_clock::now();
  const Ran r = run({"/bin/sh", "-c", "echo ready; exec sleep 30"}, {}, {}, -1, -1, true);
  EXPECT_EQ(r.out, "ready\n");
  EXPECT_EQ(static_cast<int>(r.status.end), static_cast<int>(ChildEnd::STOPPED));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // A parent killed outright takes its child with it (its folder stays:
  // nothing runs to remove it).
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    ChildTarget child;
    const int null = ::open("/dev/null", O_RDONLY);
    if (platform_child_folder(&child) != 0 ||
        platform_child_start(&child, "/bin/sleep", {"/bin/sleep", "30"}, {}, null, -1, {}) != 0) {
      ::_exit(1);
    }
    const pid_t pid = child.pid;
    if (::write(pids[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(pids[1]);
  pid_t grandchild = -1;
  ASSERT_EQ(::read(pids[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ::close(pids[0]);
  ::kill(parent, SIGKILL);
  int status;
  ::waitpid(parent, &status, 0);
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    // Reaped by init or a subreaper once killed; a zombie counts as gone.
    const std::string stat = read_file("/proc/" + std::to_string(grandchild) + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone) << "the decoder outlived its parent";
}

}  // namespace
