// SPDX-License-Identifier: MIT
// src/base: what every module may use, depending on nothing else in the
// tree: the memory block (memory.h), bytes read from and written to a file
// or memory (byte_source.h, byte_sink.h), the digest that tells a file
// holds what was written to it (digest.h), the atomic output file
// (output_file.h), an input file's owner (input_file.h), the print helper
// (print.h), numbers as text and hexadecimal digits read (text.h) and, in a build with libvips, loading
// a module at run time (module.h, posix_module.cpp).
//
// The platform interface: every call into the operating system that the tree
// makes goes through these functions, and only they include a system header
// (with two exceptions: corvane-fit's reader on Windows,
// src/picture/windows_decode.cpp, which calls the system's picture decoders
// itself, and src/cli/options.cpp, which parses options with <getopt.h>).
// Each platform implements them once, in its own files beside this one
// (posix_*.cpp for Linux: POSIX calls, with Linux's O_PATH, O_TMPFILE and
// /proc/self/fd where the output file needs them; windows_*.cpp for Windows;
// CMake picks the set). A descriptor is the platform's small integer handle of an open
// file; -1 is none.
//
// Every function retries an interrupted call and reports failure by its
// result, never by an exception or a global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens a file for reading; a folder counts as a file that cannot be opened.
// The descriptor, or -1.
int platform_open_read(const char* path);

// Closes a descriptor. 0, or -1 when the close reported an error.
int platform_close(int fd);

// Reads up to n bytes from where the file stands. The bytes read, 0 at the
// end of the file, -1 on a read error.
int64_t platform_read(int fd, uint8_t* dst, size_t n);

// Reads up to n bytes from `offset`, leaving the file's position alone. As
// platform_read.
int64_t platform_read_at(int fd, uint8_t* dst, size_t n, uint64_t offset);

// Writes all n bytes, through partial writes. True when every byte went.
bool platform_write_all(int fd, const char* data, size_t n);

// Where the file stands; false when it cannot seek (a pipe).
bool platform_position(int fd, uint64_t* offset);

// The length of a regular file; false for anything else.
bool platform_regular_size(int fd, uint64_t* length);

// A file's identity: the device (on Windows, the volume) that holds it and
// its number there (the inode; the file index). One file has one identity
// whatever name, symbolic link or hard link reaches it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file. False when it cannot be had.
bool platform_file_identity(int fd, FileIdentity* identity);

// The identity of the file that `path` names, through symbolic links. False
// when it names none (or it cannot be had).
bool platform_path_identity(const char* path, FileIdentity* identity);

// True when the open file and the file named `path` are the same file.
bool platform_same_file(int fd, const char* path);

// Makes a write to a pipe or socket whose reader has gone fail with an error
// (EPIPE) instead of ending the process with SIGPIPE.
void platform_ignore_broken_pipe();

// Moves the file back to its start. False when it cannot seek.
bool platform_rewind(int fd);

// A program's start, before its arguments are read: on Windows they are
// taken again from the command line's UTF-16 form and handed on as UTF-8
// (as every name is passed here), and a message stream that is a console
// shows its UTF-8 through WriteConsoleW (windows_console.h). On POSIX the
// arguments are bytes already, and nothing changes.
void platform_program_start(int* argc, char*** argv);

// A program's end, with the exit status it returns: on Windows a program
// alone on its console (started by a double-click, so that the window would
// close with its messages) first asks for Enter; the last messages reach the
// console, and a console's code page that was changed is put back.
int platform_program_end(int status);

// True when the program runs alone on a console of its own: on Windows, one
// that Explorer made for it (a double-click, or files dropped onto it), which
// closes as the program ends; never on POSIX.
bool platform_alone_on_console();

// True when something (a file, a folder, anything) has the name `path`, or
// it cannot be told that nothing has.
bool platform_name_taken(const char* path);

// The cores this process may run on (its affinity, so a process pinned to
// two cores gets 2); at least 1.
int32_t platform_usable_cores();

// True when `path` names an existing device, such as /dev/null or a
// terminal (NUL or CON on Windows): an output that is written as it is,
// whatever its name.
bool platform_is_device(const char* path);

// True when the stream is a terminal (on Windows a console).
bool platform_is_terminal(std::FILE* stream);

// Writes all n bytes to the stream's file exactly as they are, after what
// the stream holds: the stream is flushed, then the bytes go to its
// descriptor, past the stream's buffer and, on Windows, past its text mode
// (which would turn LF into CR LF). A failure is told by the result alone,
// and leaves the stream's error flag as it was, so that it is not reported
// again when the stream is closed. True when every byte went.
bool platform_write_stream(std::FILE* stream, const char* data, size_t n);
// The standard input's descriptor (in the C runtime on Windows too).
constexpr int PLATFORM_STANDARD_INPUT = 0;

// An output file being written (base/output_file.h has the rules). The
// temporary file is unnamed (O_TMPFILE) where the file system allows, else
// named TEMP_NAME with its Xs made unique; either way it lives in the
// output's folder, reached through `folder` so that any name the system
// accepts for the output works. (On Windows the temporary file is always
// named, `folder` stays -1, `name` is the output's path as given and
// `pattern` the path of TEMP_NAME in its folder.)
constexpr char TEMP_NAME[] = ".corvane-XXXXXX";
constexpr size_t TEMP_NAME_LENGTH = sizeof TEMP_NAME - 1;

struct OutputTarget {
  int fd = -1;                        // the file being written, readable too
  int folder = -1;                    // the output's folder
  std::string name;                   // the output's name in that folder
  std::string pattern;                // a path to TEMP_NAME in that folder, for mkostemp
  bool in_place = false;              // a device or a pipe, written as it is
  char temp_name[TEMP_NAME_LENGTH + 1] = {};  // the temporary's name, "" while it has none
};

// Checks the complete temporary file (open for reading at `fd`) before it
// takes the output's name. 0 to go on, anything else to give up.
using OutputCheck = int (*)(int fd, const void* context);

// Creates the temporary file for the output `path`. 0, or -1 when the
// output cannot be created; *target then holds no open file.
int platform_output_open(const char* path, OutputTarget* target);

// Flushes the temporary file to the disk, lets `check` (when given) read it
// back, closes it and renames it onto the output's name. 0, or -1 after
// which nothing is left behind.
int platform_output_commit(OutputTarget* target, OutputCheck check, const void* context);

// Closes and removes whatever has not been committed.
void platform_output_discard(OutputTarget* target);
