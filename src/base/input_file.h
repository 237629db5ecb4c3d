// SPDX-License-Identifier: MIT
// An input file, open for reading for as long as its owner lives.
#pragma once

#include "base/platform.h"

// Owns an open file descriptor; -1 when the file could not be opened (it is
// missing, unreadable or a folder).
struct OpenFile {
  int fd;
  explicit OpenFile(const char* path) : fd(platform_open_read(path)) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  void close() {
    if (fd >= 0) platform_close(fd);
    fd = -1;
  }
};
