#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(const char* path) {
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  path_ = path;
  if (path_.empty() || path_.back() == '/') return -1;
  struct stat existing;
  bool replaces = ::stat(path, &existing) == 0;
  if (replaces && (S_ISDIR(existing.st_mode) || ::access(path, W_OK) != 0)) return -1;
  if (replaces && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is written as it is: renaming onto it would
    // replace the node itself.
    fd_ = ::open(path, O_WRONLY | O_CLOEXEC);
    return fd_ < 0 ? -1 : 0;
  }
  if (replaces) {
    // Through a symbolic link, the file it names is the one replaced.
    struct stat link;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* target = ::realpath(path, nullptr)) {
        path_ = target;
        std::free(target);
      }
    }
  }

  for (unsigned attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
    std::string name = temp_name(path_, attempt);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    fd_ = fd;
    temp_path_ = name;
    // The permission bits only: a replacement never inherits set-user-ID
    // or set-group-ID from a file it did not come from.
    if (replaces) ::fchmod(fd_, existing.st_mode & 0777);
    return 0;
  }
  return -1;
}

int OutputFile::commit() {
  if (fd_ < 0) return -1;
  // On the disk before it takes the output's name: after a crash the name
  // holds the old file or the whole new one, never a part of it.
  const bool synced = temp_path_.empty() || ::fsync(fd_) == 0;
  int closed = ::close(fd_);
  fd_ = -1;
  if (temp_path_.empty()) return closed == 0 ? 0 : -1;  // written in place
  if (!synced || closed != 0 || ::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return -1;
  }
  temp_path_.clear();
  return 0;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}
