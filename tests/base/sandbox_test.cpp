// SPDX-License-Identifier: MIT
// The confinement of corvane-fit's decoder: a child that confines itself
// may still read its read folders and write in its write folder, use memory,
// threads and signals to itself; it is stopped from opening other files,
// making a socket, starting a process or a program, and signalling another
// process. With Landlock (the kernel here has it or not) and without it, as
// on a kernel that has none: seccomp then blocks writing any file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/sandbox.h"
#include "support/files.h"

namespace {

struct Attempt {
  const char* name;
  std::function<bool()> succeeds;
  bool with_landlock;  // whether it succeeds under Landlock and seccomp
  bool without;        // under seccomp alone
};

bool opens(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// In a forked child: confines itself, tries each attempt and writes '1' or
// '0' for each, then its Landlock ABI. What the parent read, or "" when the
// child failed.
std::string attempts_in_child(const SandboxRules& rules, const std::vector<Attempt>& attempts,
                              int* abi) {
  int out[2];
  if (::pipe(out) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    SandboxApplied applied;
    if (platform_sandbox_enter(rules, &applied) != 0 || !applied.seccomp) ::_exit(1);
    std::string results;
    for (const Attempt& a : attempts) results += a.succeeds() ? '1' : '0';
    results += static_cast<char>('0' + applied.landlock_abi);
    const ssize_t n = ::write(out[1], results.data(), results.size());
    ::_exit(n == static_cast<ssize_t>(results.size()) ? 0 : 1);
  }
  ::close(out[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.size() != attempts.size() + 1) return "";
  *abi = got.back() - '0';
  got.pop_back();
  return got;
}

TEST(Sandbox, StopsWhatTheDecoderNeverNeeds) {
  TempDir readable, writable, other;
  write_file(readable.file("r"), "read me");
  write_file(other.file("o"), "not yours");
  const std::vector<Attempt> attempts = {
      {"read in a read folder", [&] { return opens(readable.file("r"), O_RDONLY); }, true, true},
      {"read elsewhere", [&] { return opens(other.file("o"), O_RDONLY); }, false, true},
      {"make a file in the write folder",
       [&] { return opens(writable.file("w"), O_WRONLY | O_CREAT); }, true, false},
      {"make a file elsewhere", [&] { return opens(other.file("w"), O_WRONLY | O_CREAT); },
       false, false},
      {"write in a read folder", [&] { return opens(readable.file("r"), O_WRONLY); }, false, false},
      {"remove a file elsewhere", [&] { return ::unlink(other.file("o").c_str()) == 0; }, false,
       false},
      {"an Internet socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0) >= 0; }, false, false},
      {"a local socket", [] { return ::socket(AF_UNIX, SOCK_STREAM, 0) >= 0; }, false, false},
      {"a socket pair", [] {
         int fds[2];
         return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0;
       }, false, false},
      {"a new process", [] {
         const pid_t p = ::fork();
         if (p == 0) ::_exit(0);
         return p > 0;
       }, false, false},
      {"a program", [] {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         ::execv("/bin/true", argv);
         return false;  // execv returns only when it failed
       }, false, false},
      {"a signal to the parent", [] { return ::kill(::getppid(), 0) == 0; }, false, false},
      {"a signal to its group", [] { return ::kill(0, 0) == 0; }, false, false},
      {"a signal to itself", [] { return ::kill(::getpid(), 0) == 0; }, true, true},
      {"a thread", [] {
         bool ran = false;
         std::thread t([&] { ran = true; });
         t.join();
         return ran;
       }, true, true},
      {"memory", [] {
         std::vector<char> block(64 << 20, 1);
         return block.back() == 1;
       }, true, true},
  };
  for (bool landlock : {true, false}) {
    SCOPED_TRACE(landlock ? "Landlock and seccomp" : "seccomp alone");
    SandboxRules rules;
    rules.read = {readable.path(), "/nonexistent/folder"};
    rules.write = {writable.path()};
    rules.landlock = landlock;
    int abi = -1;
    const std::string got = attempts_in_child(rules, attempts, &abi);
    ASSERT_FALSE(got.empty()) << "the confined child failed";
    if (landlock && abi == 0) std::printf("  (this kernel has no Landlock: seccomp alone)\n");
    if (!landlock) {
      EXPECT_EQ(abi, 0);
    }
    const bool applied = abi > 0;
    for (size_t i = 0; i < attempts.size(); ++i) {
      const Attempt& a = attempts[i];
      EXPECT_EQ(got[i] == '1', applied ? a.with_landlock : a.without) << a.name;
    }
    EXPECT_TRUE(file_exists(other.file("o")));
    EXPECT_FALSE(file_exists(other.file("w")));
  }
}

}  // namespace
