// The platform interface's output file on POSIX systems: a temporary file
// beside the output, renamed onto it once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/platform.h"

namespace {

constexpr int TEMP_NAME_TRIES = 100;

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string temp_name(const std::string& path, unsigned attempt) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char suffix[32];
  unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761u ^
                      static_cast<unsigned long>(std::time(nullptr)) ^ (attempt * 40503u);
  std::snprintf(suffix, sizeof suffix, ".%06lx.tmp", mix & 0xFFFFFFul);
  return folder_of(path) + "/." + base + suffix;
}

}  // namespace

int platform_output_open(const char* path, OutputTarget* target) {
  *target = OutputTarget{};
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  target->path = path;
  if (target->path.empty() || target->path.back() == '/') return -1;
  struct stat existing;
  bool replaces = ::stat(path, &existing) == 0;
  if (replaces && (S_ISDIR(existing.st_mode) || ::access(path, W_OK) != 0)) return -1;
  if (replaces && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is written as it is: renaming onto it would
    // replace the node itself.
    target->fd = ::open(path, O_WRONLY | O_CLOEXEC);
    return target->fd < 0 ? -1 : 0;
  }
  if (replaces) {
    // Through a symbolic link, the file it names is the one replaced.
    struct stat link;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* resolved = ::realpath(path, nullptr)) {
        target->path = resolved;
        std::free(resolved);
      }
    }
  }

  for (unsigned attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
    std::string name = temp_name(target->path, attempt);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    target->fd = fd;
    target->temp_path = name;
    // The permission bits only: a replacement never inherits set-user-ID
    // or set-group-ID from a file it did not come from.
    if (replaces) ::fchmod(target->fd, existing.st_mode & 0777);
    return 0;
  }
  return -1;
}

int platform_output_commit(OutputTarget* target) {
  if (target->fd < 0) return -1;
  // On the disk before it takes the output's name: after a crash the name
  // holds the old file or the whole new one, never a part of it.
  const bool synced = target->temp_path.empty() || ::fsync(target->fd) == 0;
  int closed = ::close(target->fd);
  target->fd = -1;
  if (target->temp_path.empty()) return closed == 0 ? 0 : -1;  // written in place
  if (!synced || closed != 0 || ::rename(target->temp_path.c_str(), target->path.c_str()) != 0) {
    ::unlink(target->temp_path.c_str());
    target->temp_path.clear();
    return -1;
  }
  target->temp_path.clear();
  return 0;
}

void platform_output_discard(OutputTarget* target) {
  if (target->fd >= 0) {
    ::close(target->fd);
    target->fd = -1;
  }
  if (!target->temp_path.empty()) {
    ::unlink(target->temp_path.c_str());
    target->temp_path.clear();
  }
}
