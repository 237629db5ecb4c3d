// SPDX-License-Identifier: MIT
// A library that tests load into a program with LD_PRELOAD to make system
// calls fail the way an unlucky disk or file system makes them fail. Each
// fault is chosen by an environment variable (names in fault_injection.h);
// without any of them every call passes straight through.
//
//   CORVANE_FAULT_WRITE_MAX=N  write() to a descriptor >= 3 takes at most N
//                              bytes at a time (a short write, as a pipe,
//                              a signal or a nearly full disk gives)
//   CORVANE_FAULT_WRITE_FAILS_AFTER=N
//                              once N bytes have gone to descriptors >= 3,
//                              every write() to them fails with EIO; the
//                              write that reaches N takes only what is left
//                              (a short write that cannot be finished, as a
//                              failing disk gives)
//   CORVANE_FAULT_FLIP=N       byte N (from 0) of everything written to
//                              descriptors >= 3 is stored inverted, while
//                              write() reports it written: storage that does
//                              not keep what it was given
//   CORVANE_FAULT_FSYNC=1      fsync() and fdatasync() fail with EIO
//   CORVANE_FAULT_RENAME=1     rename(), renameat() and renameat2() fail with
//                              EIO and change nothing
//   CORVANE_FAULT_TMPFILE=1    open() with O_TMPFILE fails with EOPNOTSUPP,
//                              as on a file system without unnamed files
//   CORVANE_FAULT_MALLOC=N     every call of malloc(), calloc() or realloc()
//                              after the first N from the start of main()
//                              fails with ENOMEM (operator new then throws);
//                              what the C and C++ runtimes take before main
//                              is left alone
//
// Standard input, output and error are never touched, so a program's
// messages stay as they are.
// Both the plain and the 64-bit names of open() are replaced, so the
// build's large-file setting must not fold one into the other here.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long env_number(const char* name) {
  const char* text = getenv(name);
  if (text == nullptr || *text == '\0') return -1;
  return strtol(text, nullptr, 10);
}

bool env_set(const char* name) { return env_number(name) > 0; }

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

long long written_so_far = 0;  // bytes passed to descriptors >= 3

bool tmpfile_refused(int flags) {
  return (flags & O_TMPFILE) == O_TMPFILE && env_set("CORVANE_FAULT_TMPFILE");
}

// open() and its relatives take a mode only with O_CREAT or O_TMPFILE.
bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// True, with errno EIO, when the fault `name` is chosen.
bool fails_with_eio(const char* name) {
  if (!env_set(name)) return false;
  errno = EIO;
  return true;
}

int refuse_tmpfile() {
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace

extern "C" {

void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);

}  // extern "C"

namespace {

using Main = int (*)(int, char**, char**);
Main program_main = nullptr;
bool main_started = false;

int counted_main(int argc, char** argv, char** env) {
  main_started = true;
  return program_main(argc, argv, env);
}

// True when this allocation is to fail. getenv allocates nothing, so it
// may be asked from inside malloc.
bool allocation_fails() {
  static long allowed = -2;
  static long made = 0;
  if (!main_started) return false;
  if (allowed == -2) allowed = env_number("CORVANE_FAULT_MALLOC");
  if (allowed < 0) return false;
  if (made++ < allowed) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

// The C library's start calls main through this, so the count of
// allocations can begin with main.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  Start real = next_symbol<Start>("__libc_start_main");
  program_main = main;
  return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t n) { return allocation_fails() ? nullptr : __libc_malloc(n); }

void* calloc(size_t count, size_t n) {
  return allocation_fails() ? nullptr : __libc_calloc(count, n);
}

void* realloc(void* p, size_t n) { return allocation_fails() ? nullptr : __libc_realloc(p, n); }

ssize_t write(int fd, const void* data, size_t n) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = next_symbol<Write>("write");
  if (fd < 3) return real(fd, data, n);
  const long max = env_number("CORVANE_FAULT_WRITE_MAX");
  if (max > 0 && n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  const long fails_after = env_number("CORVANE_FAULT_WRITE_FAILS_AFTER");
  if (fails_after >= 0 && n > 0) {
    if (written_so_far >= fails_after) {
      errno = EIO;
      return -1;
    }
    if (written_so_far + static_cast<long long>(n) > fails_after) {
      n = static_cast<size_t>(fails_after - written_so_far);
    }
  }
  const long flip = env_number("CORVANE_FAULT_FLIP");
  const long long start = written_so_far;
  ssize_t done;
  if (flip >= start && flip < start + static_cast<long long>(n)) {
    unsigned char copy[65536];
    if (n > sizeof copy) n = sizeof copy;
    memcpy(copy, data, n);
    if (flip < start + static_cast<long long>(n)) copy[flip - start] ^= 0xFF;
    done = real(fd, copy, n);
  } else {
    done = real(fd, data, n);
  }
  if (done > 0) written_so_far += done;
  return done;
}

int fsync(int fd) {
  using Sync = int (*)(int);
  static Sync real = next_symbol<Sync>("fsync");
  if (fails_with_eio("CORVANE_FAULT_FSYNC")) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  using Sync = int (*)(int);
  static Sync real = next_symbol<Sync>("fdatasync");
  if (fails_with_eio("CORVANE_FAULT_FSYNC")) return -1;
  return real(fd);
}

int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static Rename real = next_symbol<Rename>("rename");
  if (fails_with_eio("CORVANE_FAULT_RENAME")) return -1;
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  using Rename = int (*)(int, const char*, int, const char*);
  static Rename real = next_symbol<Rename>("renameat");
  if (fails_with_eio("CORVANE_FAULT_RENAME")) return -1;
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  using Rename = int (*)(int, const char*, int, const char*, unsigned);
  static Rename real = next_symbol<Rename>("renameat2");
  if (fails_with_eio("CORVANE_FAULT_RENAME")) return -1;
  return real(from_dir, from, to_dir, to, flags);
}

int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static Open real = next_symbol<Open>("open");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  if (tmpfile_refused(flags)) return refuse_tmpfile();
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static Open real = next_symbol<Open>("open64");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  if (tmpfile_refused(flags)) return refuse_tmpfile();
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  using Open = int (*)(int, const char*, int, ...);
  static Open real = next_symbol<Open>("openat");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  if (tmpfile_refused(flags)) return refuse_tmpfile();
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  using Open = int (*)(int, const char*, int, ...);
  static Open real = next_symbol<Open>("openat64");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = takes_mode(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  if (tmpfile_refused(flags)) return refuse_tmpfile();
  return real(dir, path, flags, mode);
}

}  // extern "C"
