// SPDX-License-Identifier: MIT
// read_picture's outcome as one value, for the tests of the picture reader.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "picture/picture.h"

struct Read {
  int status = -1;
  RgbaImage image;
  PictureInfo info;
  std::string reason;
};

inline Read read_fd(int fd, const Placement& placement = {}) {
  Read r;
  r.status = read_picture(fd, placement, &r.image, &r.info, &r.reason);
  return r;
}

inline Read read_path(const std::string& path, const Placement& placement = {}) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Read r = read_fd(fd, placement);
  if (fd >= 0) ::close(fd);
  return r;
}
