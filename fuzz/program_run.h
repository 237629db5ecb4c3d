// SPDX-License-Identifier: MIT
// What the fuzz targets that run a whole program share: a folder of their
// own under TMPDIR (or /tmp) for a run's files, removed at exit; a trap that
// says what went wrong; whole-file writes; and a run of a program's entry
// with its standard output discarded and its standard error kept.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"

namespace program_run {

inline const char* target = "fuzz";  // the target's name, before every fault
inline TempDir* folder = nullptr;
inline std::FILE* null_out = nullptr;

// Ends the process at once, a crash the fuzzer keeps, after saying why.
[[noreturn]] inline void fault(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  __builtin_trap();
}

inline void remove_folder() { delete folder; }

// Makes the folder and opens the sink for standard output; the folder goes
// at exit.
inline void start(const char* name) {
  target = name;
  folder = new TempDir;
  if (folder->path().empty()) fault("cannot make a folder under the temporary folder");
  null_out = std::fopen("/dev/null", "w");
  if (null_out == nullptr) fault("cannot open /dev/null");
  std::atexit(remove_folder);
}

// The names in the folder.
inline std::set<std::string> entries() {
  const std::vector<std::string> names = folder->entries();
  return std::set<std::string>(names.begin(), names.end());
}

inline void write_whole(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fault("cannot create " + path);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) fault("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

inline void write_whole(const std::string& path, const std::string& text) {
  write_whole(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

using ProgramEntry = int (*)(int, const char* const*, std::FILE*, std::FILE*);

// Runs `entry` on argv; its exit status, with what it printed to standard
// error in *message.
inline int run(ProgramEntry entry, int argc, const char* const* argv, std::string* message) {
  char* err_text = nullptr;
  size_t err_size = 0;
  std::FILE* err = open_memstream(&err_text, &err_size);
  if (err == nullptr) fault("cannot open a memory stream");
  const int status = entry(argc, argv, null_out, err);
  std::fclose(err);
  message->assign(err_text, err_size);
  std::free(err_text);
  return status;
}

}  // namespace program_run
