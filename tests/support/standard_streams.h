// SPDX-License-Identifier: MIT
// Streams to run a program in-process on, for the picture that goes to
// standard output ("-"): a terminal, and a device that fails every write.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace standard_streams {

// The far end of a new pseudo-terminal, open for writing; null when the
// system gives none.
inline std::FILE* open_terminal() {
  const int pty = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty < 0 || grantpt(pty) != 0 || unlockpt(pty) != 0) return nullptr;
  const int terminal = open(ptsname(pty), O_RDWR | O_NOCTTY);
  return terminal < 0 ? nullptr : fdopen(terminal, "w");
}

// /dev/full, where every write fails as on a full disk; null without it.
inline std::FILE* open_full_device() { return std::fopen("/dev/full", "w"); }

// All that was written to a stream opened by std::tmpfile, which is closed.
inline std::string read_and_close(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
  std::fclose(file);
  return text;
}

}  // namespace standard_streams
