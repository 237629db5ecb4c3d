// SPDX-License-Identifier: MIT
// The signal handlers that clean up before a guarded signal ends the
// process (posix_signals.h).
#include "base/posix_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/child.h"
#include "base/platform.h"

namespace {

// When a guarded signal arrives, the handler kills and reaps the active child, deletes its folder
// and the temporary output, then raises the signal again with its default action. It learns what
// to clean up from the globals below, which the guard functions fill and the unguard functions
// switch off. These must change only under a SignalsHeld object, or the handler could read a
// half-written entry.
constexpr int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t OUTPUT_NAME_SIZE = TEMP_NAME_LENGTH + 1;
constexpr size_t FOLDER_NAME_SIZE = sizeof ChildTarget::folder_name;
constexpr int MAX_DEPTH = 16;  // subfolders removed below a child's folder

// What the handler cleans up. Set only while the guarded signals are held.
volatile sig_atomic_t output_active = 0;
int output_folder = -1;
char output_name[OUTPUT_NAME_SIZE];

volatile sig_atomic_t child_active = 0;
volatile pid_t child_pid = -1;
int child_parent = -1;
int child_folder = -1;
char child_name[FOLDER_NAME_SIZE];

bool is_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes what the folder open at `fd` holds; `depth` folders deep.
int empty_folder(int fd, int depth) {
  int status = 0;
  alignas(8) char buffer[4096];
  // Entries are read afresh after each batch of removals, until none is
  // left that could be removed.
  for (;;) {
    // The previous pass left the offset at the end, so without this a second pass would read
    // nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
    bool removed = false;
    long n;
    while ((n = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (is_dot(name)) continue;
        if (::unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        // Unlinking a folder this way gives EISDIR on Linux and EPERM under POSIX; other errors
        // mean the entry stays.
        if (errno != EISDIR && errno != EPERM) {
          status = -1;
          continue;
        }
        const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The top call has depth 0, so folders 16 levels down are still emptied; one found inside
        // those is left and counts as a failure.
        if (sub < 0 || depth >= MAX_DEPTH) {
          if (sub >= 0) ::close(sub);
          status = -1;
          continue;
        }
        if (empty_folder(sub, depth + 1) != 0) status = -1;
        ::close(sub);
        if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
    if (n < 0) return -1;
    if (!removed) return status;
    // Something went, so this pass's failures are forgotten and tried again; only a pass that
    // removes nothing decides the result.
    status = 0;
  }
}

void clean_up_and_reraise(int sig) {
  const int saved = errno;
  if (child_active != 0) {
    const pid_t pid = child_pid;
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      // Reaped before its folder is emptied, so the child can no longer add files there.
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    remove_folder(child_parent, child_name, child_folder);
  }
  if (output_active != 0) ::unlinkat(output_folder, output_name, 0);
  errno = saved;
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered, by default, once the handler returns
}

void copy_name(char* to, size_t size, const char* from) {
  // Longer names are cut to size - 1 bytes, leaving room for the terminator.
  const size_t n = ::strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

void guard_install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : GUARDED_SIGNALS) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = clean_up_and_reraise;
    sigemptyset(&action.sa_mask);
    // With every guarded signal masked, a second one cannot interrupt the cleanup.
    for (int other : GUARDED_SIGNALS) sigaddset(&action.sa_mask, other);
    ::sigaction(sig, &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : GUARDED_SIGNALS) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

// Restores the earlier mask rather than unblocking, so nested holds work; a signal left pending
// may be delivered here.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void guard_output(int folder, const char* name) {
  output_folder = folder;
  copy_name(output_name, sizeof output_name, name);
  output_active = 1;
}

void unguard_output() { output_active = 0; }

void guard_child_folder(int parent, const char* name, int folder) {
  child_parent = parent;
  child_folder = folder;
  copy_name(child_name, sizeof child_name, name);
  // No child yet: the handler skips kill unless the pid is positive, as kill(-1) would signal
  // every process it may reach.
  child_pid = -1;
  child_active = 1;
}

void guard_child(pid_t pid) { child_pid = pid; }

void unguard_child() {
  child_active = 0;
  child_pid = -1;
}

int remove_folder(int parent, const char* name, int folder) {
  // Without an open folder the result is -1, even if removing the name succeeds.
  int status = folder >= 0 ? empty_folder(folder, 0) : -1;
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) status = -1;
  return status;
}
