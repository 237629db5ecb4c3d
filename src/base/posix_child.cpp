// SPDX-License-Identifier: MIT
// A child process started and bounded by this one (base/child.h), on Linux
// and the other POSIX systems (the parent-death signal and close_range are
// Linux's; elsewhere the child outlives a killed parent and closes its
// descriptors one by one).
#include "base/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "base/posix_signals.h"

namespace {

// Runs a program in a temporary folder of its own, under resource limits and a wall-clock
// deadline, and hands its output back through a pipe. ChildTarget carries the state between the
// calls: the folder is made first, input files are written into it, then the child is started,
// read and finished. Reading and finishing share deadline_ms and timed_out, so a timeout noticed
// in either one ends as WALL_TIME. Finishing also releases the folder when no child was started.
constexpr char FOLDER_PATTERN[] = "corvane-fit-XXXXXX";

// Monotonic, so setting the system clock does not move a deadline.
int64_t now_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Trailing slashes go, so "/tmp//" becomes "/tmp", while "/" alone stays. An empty TMPDIR counts
// as unset.
std::string temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string root = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// A limit lowered to `value` (0: left as it is); never above the hard limit
// this process has.
void lower_limit(int resource, uint64_t value, rlim_t hard_extra) {
  if (value == 0) return;
  struct rlimit now;
  if (::getrlimit(resource, &now) != 0) return;
  // For CPU time, 10 with a hard_extra of 1 gives a soft limit of 10 s (SIGXCPU) and a hard one of
  // 11 s (SIGKILL).
  struct rlimit want = {static_cast<rlim_t>(value), static_cast<rlim_t>(value) + hard_extra};
  if (now.rlim_max != RLIM_INFINITY && want.rlim_max > now.rlim_max) want.rlim_max = now.rlim_max;
  if (now.rlim_cur != RLIM_INFINITY && want.rlim_cur > now.rlim_cur) want.rlim_cur = now.rlim_cur;
  // setrlimit refuses a soft limit above the hard one.
  if (want.rlim_cur > want.rlim_max) want.rlim_cur = want.rlim_max;
  ::setrlimit(resource, &want);
}

// What a limit of `value` comes to under this process's own: the lower.
uint64_t effective_limit(int resource, uint64_t value) {
  struct rlimit now;
  if (value == 0 || ::getrlimit(resource, &now) != 0 || now.rlim_cur == RLIM_INFINITY) return value;
  return static_cast<uint64_t>(now.rlim_cur) < value ? static_cast<uint64_t>(now.rlim_cur) : value;
}

void sleep_ms(long ms) {
  // nanosleep writes the time left back into t, so an interrupted sleep resumes and does not start
  // over.
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void close_from(int first) {
#if defined(__linux__)
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
#endif
  // Reached when close_range fails or does not exist; 1024 stands in when sysconf gives no limit.
  const long most = ::sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < (most > 0 ? most : 1024); ++fd) ::close(static_cast<int>(fd));
}

// In the forked child, up to exec: system calls only. Never returns.
[[noreturn]] void become_child(const ChildTarget& child, pid_t parent, const char* program,
                               char* const* argv, char* const* envp, int input, int extra, int out,
                               int null) {
#if defined(__linux__)
  // Killed with its parent; a parent already gone by now would send no
  // signal, so the child goes at once.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(126);
#endif
  // Default handlers and nothing held back, as a program expects to start.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve. This comes before the mask is cleared, so a signal
  // let through then meets the default action and not a handler copied from the parent.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }
  // The mask survives fork and execve, and the fork is made while SignalsHeld is in scope.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Into place, in an order that never closes one still to be moved.
  int fds[4] = {input, out, null, extra >= 0 ? extra : null};
  // Sources below 4 are first copied to 4 or above. With null at 1 and out at 6, dup2(6, 1) would
  // otherwise overwrite null before it reached 2. It also rules out a dup2 onto itself, which
  // would leave close-on-exec set.
  for (int& fd : fds) {
    if (fd < 4) {
      fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
      if (fd < 0) ::_exit(126);
    }
  }
  // The program sees its input at 0, the pipe at 1, /dev/null at 2, and at 3 the extra descriptor
  // or /dev/null. Copies made by dup2 lack close-on-exec, so they stay open through execve.
  for (int target = 0; target < 4; ++target) {
    if (::dup2(fds[target], target) < 0) ::_exit(126);
  }
  // Has to precede close_from(4), which can close the folder's descriptor. A relative program path
  // is resolved from this folder.
  if (::fchdir(child.folder) != 0) ::_exit(126);
  close_from(4);
  lower_limit(RLIMIT_AS, child.limits.memory_bytes, 0);
  lower_limit(RLIMIT_CPU, static_cast<uint64_t>(child.limits.cpu_seconds), 1);
  lower_limit(RLIMIT_FSIZE, child.limits.file_bytes, 0);
  struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::execve(program, argv, envp);
  ::_exit(127);
}

// The pointers borrow from `strings`, which must outlive them unchanged; execve needs the null at
// the end.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const std::string& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// The -1 makes a second call harmless.
void close_fd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

int platform_child_folder(ChildTarget* child) {
  guard_install();
  const std::string root = temp_root();
  std::string path = root + "/" + FOLDER_PATTERN;
  child->parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (child->parent < 0) return -1;
  // Held from before the folder exists until it is guarded, so no signal handler runs between the
  // two.
  SignalsHeld held;
  if (::mkdtemp(path.data()) == nullptr) {
    close_fd(&child->parent);
    return -1;
  }
  // The name alone, for calls relative to the parent's descriptor: 18 characters, so folder_name
  // needs 19 bytes with the terminator.
  const std::string name = path.substr(root.size() + 1);
  std::memcpy(child->folder_name, name.c_str(), name.size() + 1);
  child->folder = ::openat(child->parent, child->folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (child->folder < 0) {
    ::unlinkat(child->parent, child->folder_name, AT_REMOVEDIR);
    close_fd(&child->parent);
    return -1;
  }
  child->folder_path = path;
  guard_child_folder(child->parent, child->folder_name, child->folder);
  return 0;
}

// Returns a descriptor positioned at the start, which the caller closes. The file is unnamed where
// O_TMPFILE works; the named fallback uses O_EXCL, so it fails if that name is already there.
int platform_child_file(ChildTarget* child, const uint8_t* data, size_t n) {
  int fd = -1;
#if defined(O_TMPFILE)
  fd = ::openat(child->folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) fd = ::openat(child->folder, "input-head", O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!platform_write_all(fd, reinterpret_cast<const char*>(data), n) || !platform_rewind(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int platform_child_start(ChildTarget* child, const std::string& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env, int input, int extra,
                         const ChildLimits& limits) {
  if (child->folder < 0 || child->pid > 0) return -1;
  child->limits = limits;
  // Records the limit that will really hold, the lower of the request and this process's own.
  child->limits.memory_bytes = effective_limit(RLIMIT_AS, limits.memory_bytes);
  int pipe_fds[2];
  // Both ends close on exec; the child keeps only its dup2 copy. The parent closes its write end
  // after the fork, or reading would not reach end of file.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -1;
  }
  // Everything the child needs is allocated before the fork.
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const pid_t parent = ::getpid();
  pid_t pid;
  {
    // Covers the fork and guard_child together, so a signal cannot be handled while the child runs
    // unguarded.
    SignalsHeld held;
    pid = ::fork();
    if (pid == 0) {
      become_child(*child, parent, program.c_str(), argv.data(), envp.data(), input, extra,
                   pipe_fds[1], null);
    }
    if (pid > 0) guard_child(pid);
  }
  ::close(pipe_fds[1]);
  ::close(null);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  child->pid = pid;
  child->stream = pipe_fds[0];
  // With wall_seconds at 0 this is already due, but it is consulted only when wall_seconds is
  // above 0.
  child->deadline_ms = now_ms() + 1000LL * limits.wall_seconds;
  child->timed_out = false;
  return 0;
}

// Returns the bytes read, 0 at the end of the output, or -1; timed_out tells a passed deadline
// from a read error.
int64_t platform_child_read(ChildTarget* child, uint8_t* dst, size_t n) {
  for (;;) {
    const int64_t left = child->deadline_ms - now_ms();
    if (child->limits.wall_seconds > 0 && left <= 0) {
      child->timed_out = true;
      return -1;
    }
    struct pollfd p = {child->stream, POLLIN, 0};
    // With 90000 ms left it polls for 60000, then recomputes and polls for the rest. The cap keeps
    // the value within an int; -1 waits without limit.
    const int timeout = child->limits.wall_seconds > 0 ? static_cast<int>(left < 60000 ? left : 60000) : -1;
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    const ssize_t got = ::read(child->stream, dst, n);
    if (got >= 0) return got;
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

ChildStatus platform_child_finish(ChildTarget* child, bool stop) {
  ChildStatus status;
  // Closed before waiting, so a child still writing gets SIGPIPE or an error instead of blocking
  // on a full pipe.
  close_fd(&child->stream);
  if (child->pid > 0) {
    if (stop || child->timed_out) ::kill(child->pid, SIGKILL);
    int wstatus = 0;
    struct rusage usage = {};
    pid_t done;
    // A child that has closed its output ends at once; one that lingers is
    // given what is left of its time.
    for (;;) {
      done = ::wait4(child->pid, &wstatus, WNOHANG, &usage);
      // With WNOHANG, 0 means still running; the child's pid or an error other than EINTR ends the
      // loop.
      if (done != 0 && !(done < 0 && errno == EINTR)) break;
      // Kills once, then keeps looping until the child is reaped.
      if (done == 0 && child->limits.wall_seconds > 0 && now_ms() >= child->deadline_ms &&
          !child->timed_out) {
        child->timed_out = true;
        ::kill(child->pid, SIGKILL);
      }
      if (done == 0) sleep_ms(2);
    }
    status.peak_kib = static_cast<uint64_t>(usage.ru_maxrss);
    const int64_t cpu_ms = 1000LL * (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    const bool reaped = done == child->pid;
    const bool clean = reaped && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    const bool signalled = reaped && WIFSIGNALED(wstatus);
    // Tested first, because the SIGKILL sent on a timeout would otherwise read as SIGNALLED or
    // STOPPED.
    if (child->timed_out) {
      status.end = ChildEnd::WALL_TIME;
    } else if (child->limits.cpu_seconds > 0 &&
               ((signalled && WTERMSIG(wstatus) == SIGXCPU) ||
                (!clean && !stop && cpu_ms + 500 >= 1000LL * child->limits.cpu_seconds))) {
      // SIGXCPU; SIGKILL at the hard limit, a second on; or whatever a
      // library that caught SIGXCPU made of it.
      status.end = ChildEnd::CPU_TIME;
    } else if (stop && signalled && WTERMSIG(wstatus) == SIGKILL) {
      status.end = ChildEnd::STOPPED;
    } else if (signalled) {
      status.end = ChildEnd::SIGNALLED;
      status.code = WTERMSIG(wstatus);
    } else {
      status.end = ChildEnd::EXITED;
      // -1 when the child could not be reaped.
      status.code = reaped && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
  }
  {
    // The folder is removed before the guard is dropped, and only after the wait for the child is
    // over.
    SignalsHeld held;
    child->pid = -1;
    if (child->folder >= 0) remove_folder(child->parent, child->folder_name, child->folder);
    unguard_child();
  }
  close_fd(&child->folder);
  close_fd(&child->parent);
  child->folder_path.clear();
  return status;
}

// The regular-file test matters because directories can pass X_OK too.
bool platform_can_run(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Gives "SIGSEGV" for 11 where glibc has the abbreviation, otherwise "signal 11".
std::string platform_signal_name(int sig) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  if (const char* name = ::sigabbrev_np(sig)) return std::string("SIG") + name;
#endif
  return "signal " + std::to_string(sig);
}
