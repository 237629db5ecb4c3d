// SPDX-License-Identifier: MIT
// Runs a program and collects what it prints and its exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/windows_programs.h"

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // a Windows program's CR LF line ends read as LF
  std::string err;
  std::string raw_out;  // as the program wrote them
  std::string raw_err;
  long peak_kib = 0;    // the largest resident set of the program and what it waited for
};

struct ProcessOptions {
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes
  bool ignore_sigxfsz = true;  // else the limit's signal keeps its default: death
  std::string cwd;
  std::vector<std::string> env;  // NAME=VALUE entries added to the environment
  std::string stdout_path;       // standard output goes to this file, not to `out`
  std::string stdin_path;        // standard input reads this file, not /dev/null
  bool stdin_piped = false;      // standard input is a pipe that holds stdin_data
  std::string stdin_data;
  int umask = -1;
  long address_space_limit = -1;  // RLIMIT_AS in bytes
  // A hang guard: the program is ended by SIGALRM (status 128 + 14) when it
  // runs longer than this. Not a speed target.
  unsigned kill_after_seconds = 0;
  bool as_built = false;  // the program built beside the tests, even while the Windows ones are tested
};

// In a forked child: becomes args[0] with its arguments, or ends with 127.
[[noreturn]] inline void exec_args(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Runs args[0] with its arguments; for a program under test that may be its
// Windows build (support/windows_programs.h), unless options.as_built.
inline ProcessResult run_process(const std::vector<std::string>& given,
                                 const ProcessOptions& options = {}) {
  const std::vector<std::string> args = options.as_built ? given : command_for(given);
  ProcessResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!options.stdin_path.empty()) {
      int fd = open(options.stdin_path.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
    }
    if (options.stdin_piped) {
      // A writer of its own fills the pipe, as a shell's `cat file |` does.
      int in_pipe[2];
      if (pipe(in_pipe) != 0) _exit(126);
      if (fork() == 0) {
        close(in_pipe[0]);
        close(1);  // the program's output ends with the program alone
        close(2);
        const char* data = options.stdin_data.data();
        for (size_t left = options.stdin_data.size(); left > 0;) {
          const ssize_t n = write(in_pipe[1], data, left);
          if (n <= 0) _exit(0);  // the program stopped reading
          data += n;
          left -= static_cast<size_t>(n);
        }
        _exit(0);
      }
      close(in_pipe[1]);
      if (dup2(in_pipe[0], 0) < 0) _exit(126);
      close(in_pipe[0]);
    }
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, options.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
      struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                             static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    }
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    if (options.address_space_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.address_space_limit),
                             static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
    if (options.kill_after_seconds > 0) alarm(options.kill_after_seconds);  // kept across exec
    exec_args(args);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  result.raw_out = result.out;
  result.raw_err = result.err;
  if (args != given) {
    result.out = lf_lines(result.out);
    result.err = lf_lines(result.err);
  }
  int wstatus = 0;
  struct rusage usage = {};
  wait4(pid, &wstatus, 0, &usage);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.peak_kib = usage.ru_maxrss;
  return result;
}
