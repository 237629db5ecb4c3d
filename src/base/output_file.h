// SPDX-License-Identifier: MIT
// An output file (the firmware file, or a program's BMP), written so that no
// failure leaves a damaged or half-written file under its name.
//
// open() creates a new temporary file in the output's folder: an unnamed one
// (O_TMPFILE) where the file system has them, else one named .corvane-XXXXXX
// (mkostemp), short whatever the output's name, so any name the system
// accepts works. commit() flushes it to the disk, lets a check read it back,
// closes it and renames it onto the output's name (an unnamed file is first
// linked under such a name), which replaces an existing file in one step.
// Until then a file that had the output's name stays exactly as it was. A
// temporary file that is not committed is closed and removed (discard(), or
// when the OutputFile goes). A file-size limit makes a write fail (it is
// reported like a full disk) instead of ending the process with the
// temporary file left behind.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (unless ignored when the program
// started) remove a named temporary file and then end the process with that
// signal, as it would have ended without a handler. One output at a time is
// guarded so; the programs write one.
//
// A new output file gets the permissions of a plain newly created file (0666
// less the umask), set explicitly; a file that is replaced keeps its
// permission bits (but never set-user-ID or set-group-ID), and its owner and
// group where the process may set them (at least the group, when the user
// belongs to it). Through a symbolic link the file it names is replaced, or
// made when it does not exist yet; the link stays. An output that exists but is no regular file (a device, a pipe)
// is written in place, since renaming onto it would replace the node; it
// cannot be read back, so no check runs on it. A read-only file is not
// replaced, even where its folder would allow it.
//
// On Windows (windows_output_file.cpp) the temporary file is always named
// (.corvane-XXXXXX), a replaced file keeps its attributes and security instead
// of its owner and permission bits, a name of more than 255 characters is
// refused, NUL or a console is written in place, Ctrl-C (there are no
// signals) removes the temporary file, and the output may be an input's name
// only once that input is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_sink.h"
#include "base/platform.h"

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 0, or -1 when the output cannot be created: its folder is missing or
  // not writable, it names a folder, or it exists and cannot be written.
  int open(const char* path) { return platform_output_open(path, &target_); }
  int fd() const { return target_.fd; }

  // 0 once the file is on the disk, closed and has the output's name, or -1
  // (a failed flush, check, close or rename), after which nothing is left
  // behind. `check`, when given, reads the complete file back before it may
  // take the name (OutputCheck).
  int commit(OutputCheck check = nullptr, const void* context = nullptr) {
    return platform_output_commit(&target_, check, context);
  }
  void discard() { platform_output_discard(&target_); }

 private:
  OutputTarget target_;
};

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
