// SPDX-License-Identifier: MIT
// A child process that this one starts and bounds: corvane-fit's picture
// decoder is one. POSIX only (posix_child.cpp), in a build with libvips.
//
// The child gets a temporary folder of its own (TMPDIR, else /tmp, holds
// it: "corvane-fit-XXXXXX"), made before it starts and removed with
// everything in it when it ends, however this process ends: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT first kill the child and remove the folder (and the
// output's temporary file), then end the process with the signal. Its
// standard input is a descriptor given, its standard output a pipe that
// this process reads, its standard error goes to /dev/null, descriptor 3 is
// another one given (or /dev/null), nothing else is inherited. It runs in
// the folder with the environment given and nothing more, under limits of
// address space, processor time and file size, and is killed when this
// process dies or when its wall-clock time is up. One child at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChildLimits {
  uint64_t memory_bytes = 0;  // address space (RLIMIT_AS); lowered only, never raised
  int32_t cpu_seconds = 0;    // processor time: SIGXCPU, SIGKILL a second later
  int32_t wall_seconds = 0;   // killed by this process after so long
  uint64_t file_bytes = 0;    // the largest file it may write (RLIMIT_FSIZE)
};

enum class ChildEnd {
  NOT_STARTED,
  EXITED,      // `code` is its exit status
  SIGNALLED,   // `code` is the signal that ended it
  CPU_TIME,    // it used up its processor time
  WALL_TIME,   // its wall-clock time was up and it was killed
  STOPPED,     // killed when platform_child_finish was told to stop it
};

struct ChildStatus {
  ChildEnd end = ChildEnd::NOT_STARTED;
  int code = 0;
  uint64_t peak_kib = 0;  // its peak resident set size
};

struct ChildTarget {
  int pid = -1;
  int stream = -1;          // read end of its standard output
  int parent = -1;          // the folder holding its temporary folder
  int folder = -1;          // its temporary folder, open
  std::string folder_path;  // its temporary folder's path
  char folder_name[32] = {};
  int64_t deadline_ms = 0;  // on the monotonic clock
  bool timed_out = false;
  ChildLimits limits;
};

// Makes the child's temporary folder, guarded from now on. 0, or -1.
int platform_child_folder(ChildTarget* child);

// A file in the child's folder holding data[0..n-1], open for reading at its
// start (unnamed where the file system allows): the descriptor, or -1.
int platform_child_file(ChildTarget* child, const uint8_t* data, size_t n);

// Starts `program` with `args` (args[0] first) and `env` (NAME=VALUE), its
// standard input `input`, its descriptor 3 `extra` (-1: /dev/null), in the
// folder made by platform_child_folder. 0, or -1 when it cannot be started.
int platform_child_start(ChildTarget* child, const std::string& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env, int input, int extra,
                         const ChildLimits& limits);

// Reads up to n bytes of its standard output, waiting no longer than its
// wall-clock time allows. The bytes read, 0 at the end, -1 on an error or
// when the time is up (then timed_out).
int64_t platform_child_read(ChildTarget* child, uint8_t* dst, size_t n);

// Ends the child (killing it first when `stop`, or when its time was up),
// waits for it, closes the pipe and removes its folder. How it ended.
ChildStatus platform_child_finish(ChildTarget* child, bool stop);

// Whether `path` is a regular file that this process may run.
bool platform_can_run(const std::string& path);

// The abbreviated name of a signal ("SIGABRT"), or its number.
std::string platform_signal_name(int sig);
