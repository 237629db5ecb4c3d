// SPDX-License-Identifier: MIT
// The platform interface's file calls on POSIX systems, and the count of
// usable cores.
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "base/platform.h"

// Wraps POSIX descriptor and path calls so that callers see plain results: -1 or false on failure.
// Reads and writes interrupted by a signal are retried, and a read may still return fewer bytes
// than asked. Opening checks the type after open, since a directory opens for reading without
// error.
int platform_open_read(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int platform_close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

int64_t platform_read(int fd, uint8_t* dst, size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, dst, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Leaves the descriptor's own position where it was, unlike platform_read.
int64_t platform_read_at(int fd, uint8_t* dst, size_t n, uint64_t offset) {
  ssize_t got;
  do {
    got = ::pread(fd, dst, n, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

// A write may take only part of the data, so it loops; on false, some bytes may already be
// written.
bool platform_write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// False for a pipe or terminal that cannot seek.
bool platform_position(int fd, uint64_t* offset) {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  *offset = static_cast<uint64_t>(at);
  return true;
}

bool platform_regular_size(int fd, uint64_t* length) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

namespace {

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  return id;
}

}  // namespace

bool platform_file_identity(int fd, FileIdentity* identity) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  *identity = identity_of(st);
  return true;
}

bool platform_path_identity(const char* path, FileIdentity* identity) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  *identity = identity_of(st);
  return true;
}

// Compares device and inode, so hard links and symbolic links to one file match.
bool platform_same_file(int fd, const char* path) {
  FileIdentity a, b;
  return platform_file_identity(fd, &a) && platform_path_identity(path, &b) && a == b;
}

void platform_ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

bool platform_rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

void platform_program_start(int*, char***) {}

int platform_program_end(int status) { return status; }

bool platform_alone_on_console() { return false; }

// lstat makes a dangling link count as taken, and so does any error but ENOENT: in doubt, the name
// is not free.
bool platform_name_taken(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 || errno != ENOENT;
}

bool platform_is_device(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

bool platform_is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

// Flushes first, so text already buffered in the stream comes out ahead of this data.
bool platform_write_stream(std::FILE* stream, const char* data, size_t n) {
  return std::fflush(stream) == 0 && platform_write_all(::fileno(stream), data, n);
}

int32_t platform_usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask can be smaller than the machine: bound to 2 of 8 cores, this gives 2.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned all = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell.
  return all > 0 ? static_cast<int32_t>(all) : 1;
}
