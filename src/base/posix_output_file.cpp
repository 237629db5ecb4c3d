// SPDX-License-Identifier: MIT
// The platform interface's output file on Linux: a temporary file in the
// output's folder, renamed onto the output once complete. It uses Linux's
// own calls (O_PATH, O_TMPFILE, /proc/self/fd) beside the POSIX ones.
//
// The folder is opened once (O_PATH) and every later call names files
// relative to it, so the output's path may be as long as the system
// allows. /proc/self/fd gives mkostemp and linkat a short path to the
// folder and to an unnamed file (O_TMPFILE); without it the folder's own
// path is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/posix_signals.h"

namespace {

constexpr int LINK_TRIES = 100;  // names taken by others before giving up
constexpr int MAX_LINKS = 40;    // symbolic links followed before it is called a loop, as Linux does

// The named temporary file that a signal removes (posix_signals.h).
void guard(const OutputTarget& target) { guard_output(target.folder, target.temp_name); }

void unguard() { unguard_output(); }

// The folder part of a path, "." when it has none; the name after it.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows `*path` through symbolic links to the name they end in, which
// need not exist yet (a link may name the file it is to become). A link's
// text is relative to the link's own folder. False for a loop or a link
// that cannot be read.
bool follow_links(std::string* path) {
  std::vector<char> text(PATH_MAX + 1);
  for (int hop = 0; hop < MAX_LINKS; ++hop) {
    struct stat st;
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const ssize_t n = ::readlink(path->c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return false;
    const std::string target(text.data(), static_cast<size_t>(n));
    *path = target[0] == '/' ? target : folder_of(*path) + "/" + target;
  }
  return false;
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool have_proc() { return ::access("/proc/self/fd", X_OK) == 0; }

// A pattern for mkostemp that names a new file TEMP_NAME in the folder.
std::string temp_pattern(const OutputTarget& target, const std::string& folder_path) {
  return (have_proc() ? proc_path(target.folder) : folder_path) + "/" + TEMP_NAME;
}

std::vector<char> pattern_buffer(const OutputTarget& target) {
  return std::vector<char>(target.pattern.c_str(), target.pattern.c_str() + target.pattern.size() + 1);
}

// The new file's name, at the end of what mkostemp filled in.
const char* made_name(const std::vector<char>& filled) {
  return filled.data() + filled.size() - 1 - TEMP_NAME_LENGTH;
}

// Makes a new named temporary file and guards it. The descriptor, or -1.
int make_named(OutputTarget* target) {
  std::vector<char> name = pattern_buffer(*target);  // allocated before the file exists
  SignalsHeld held;
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  std::memcpy(target->temp_name, made_name(name), TEMP_NAME_LENGTH + 1);
  guard(*target);
  return fd;
}

// Gives an unnamed temporary file a name in its folder, guarded: a name
// that mkostemp found free is taken back and the file linked under it.
// 0, or -1.
int link_unnamed(OutputTarget* target) {
  const std::string file = proc_path(target->fd);
  for (int attempt = 0; attempt < LINK_TRIES; ++attempt) {
    std::vector<char> name = pattern_buffer(*target);
    SignalsHeld held;
    const int placeholder = ::mkostemp(name.data(), O_CLOEXEC);
    if (placeholder < 0) return -1;
    ::close(placeholder);
    const char* base = made_name(name);
    ::unlinkat(target->folder, base, 0);
    int linked = ::linkat(target->fd, "", target->folder, base, AT_EMPTY_PATH);
    if (linked != 0 && errno != EEXIST) {
      linked = ::linkat(AT_FDCWD, file.c_str(), target->folder, base, AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      std::memcpy(target->temp_name, base, TEMP_NAME_LENGTH + 1);
      guard(*target);
      return 0;
    }
    if (errno != EEXIST) return -1;  // else another process took the name: try again
  }
  return -1;
}

// Gives a replacement the owner and group of the file it replaces where the
// process may; where it may not, at least the group (allowed when the user
// belongs to it). Nothing more is possible, so failures are not errors.
void keep_owner(int fd, const struct stat& existing) {
  // The second result is tested, not cast away: with fortified glibc headers
  // fchown warns when its result is unused, and a cast does not silence it.
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
    return;  // neither allowed: the replacement keeps the process's owner
  }
}

mode_t plain_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void close_all(OutputTarget* target) {
  if (target->fd >= 0) ::close(target->fd);
  if (target->folder >= 0) ::close(target->folder);
  target->fd = -1;
  target->folder = -1;
}

// Removes the temporary file's name, if it has one.
void remove_name(OutputTarget* target) {
  if (target->temp_name[0] == '\0') return;
  SignalsHeld held;
  ::unlinkat(target->folder, target->temp_name, 0);
  target->temp_name[0] = '\0';
  unguard();
}

}  // namespace

int platform_output_open(const char* path, OutputTarget* target) {
  platform_output_discard(target);
  *target = OutputTarget{};
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  guard_install();
  std::string output = path;
  if (output.empty() || output.back() == '/') return -1;
  struct stat existing;
  const bool replaces = ::stat(path, &existing) == 0;
  // A read-only file stays, though renaming over it would be allowed.
  if (replaces && (S_ISDIR(existing.st_mode) || ::access(path, W_OK) != 0)) return -1;
  if (replaces && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is written as it is: renaming onto it would
    // replace the node itself.
    target->fd = ::open(path, O_WRONLY | O_CLOEXEC);
    target->in_place = true;
    return target->fd < 0 ? -1 : 0;
  }
  // Through a symbolic link, the file it names is the one written, made
  // when it does not exist yet; the link stays.
  if (!follow_links(&output)) return -1;
  const std::string folder_path = folder_of(output);
  target->name = name_of(output);
  target->folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target->folder < 0) return -1;
  // A name too long for the folder's file system is refused now, not when
  // the complete file is to take it.
  if (::faccessat(target->folder, target->name.c_str(), F_OK, 0) != 0 && errno == ENAMETOOLONG) {
    close_all(target);
    return -1;
  }
  target->pattern = temp_pattern(*target, folder_path);

  // An unnamed file needs no name until it is complete, so a run that ends
  // in any way before that leaves nothing; it is used when it can be linked
  // later (through /proc, or with the privilege to link by descriptor).
  if (have_proc() || ::geteuid() == 0) {
    target->fd = ::openat(target->folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  if (target->fd < 0) target->fd = make_named(target);
  if (target->fd < 0) {
    close_all(target);
    return -1;
  }
  if (replaces) {
    keep_owner(target->fd, existing);
    // The permission bits only: a replacement never inherits set-user-ID
    // or set-group-ID from a file it did not come from.
    ::fchmod(target->fd, existing.st_mode & 0777);
  } else {
    // mkostemp makes 0600, an unnamed file what the umask leaves of 0600.
    ::fchmod(target->fd, plain_file_mode());
  }
  return 0;
}

int platform_output_commit(OutputTarget* target, OutputCheck check, const void* context) {
  if (target->fd < 0) return -1;
  if (target->in_place) {
    const int closed = ::close(target->fd);
    target->fd = -1;
    return closed == 0 ? 0 : -1;
  }
  // On the disk before it takes the output's name: after a crash the name
  // holds the old file or the whole new one, never a part of it.
  bool ok = ::fsync(target->fd) == 0;
  if (ok && check != nullptr) ok = check(target->fd, context) == 0;
  if (ok && target->temp_name[0] == '\0') ok = link_unnamed(target) == 0;
  if (ok) ok = ::close(target->fd) == 0;
  target->fd = -1;
  if (ok) {
    SignalsHeld held;
    ok = ::renameat(target->folder, target->temp_name, target->folder, target->name.c_str()) == 0;
    if (ok) {
      target->temp_name[0] = '\0';
      unguard();
    }
  }
  platform_output_discard(target);
  return ok ? 0 : -1;
}

void platform_output_discard(OutputTarget* target) {
  remove_name(target);
  close_all(target);
}
