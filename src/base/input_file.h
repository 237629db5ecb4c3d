// What the programs share for their input files and messages.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/output_file.h"
#include "base/byte_sink.h"

// Opens a file for reading; a folder counts as a file that cannot be opened.
// The descriptor, or -1.
inline int open_for_reading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Owns an open file descriptor.
struct OpenFile {
  int fd;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Messages are written in pieces, so that a name holding '%' is printed as
// it was given, never read as a format.
inline void say(std::FILE* stream, const char* text) { std::fputs(text, stream); }
inline void say(std::FILE* stream, const char* before, const char* name, const char* after) {
  std::fputs(before, stream);
  std::fputs(name, stream);
  std::fputs(after, stream);
}

// Announces the output and opens it, with the converter's messages.
// 0, or -1 after "Error opening output file".
inline int open_output(OutputFile& output, const char* name, std::FILE* out, std::FILE* err) {
  say(out, "Writing output file \"", name, "\"\n");
  if (output.open(name) == 0) return 0;
  say(err, "Error opening output file ", name, "\n");
  return -1;
}

// Writes n bytes to the opened output and gives it its name. 0, or -1 when
// a write, the flush, the close or the rename failed; nothing is then left.
inline int write_and_commit(OutputFile& output, const uint8_t* data, size_t n) {
  bool written;
  {
    ByteSink sink(output.fd());
    sink.write(reinterpret_cast<const char*>(data), n);
    written = sink.flush();
  }
  if (!written) {
    output.discard();
    return -1;
  }
  return output.commit();
}
