// SPDX-License-Identifier: MIT
// The decoder's allocation watch (base/sandbox.h), for the GNU C library:
// malloc and its kin are replaced by functions that call the library's own
// (its __libc_ entry points, which glibc exports for this) and note a
// failure. A program that links this file has every allocation, its
// libraries' included, go through it; so only the decoder links it.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/sandbox.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);
}

namespace {

volatile sig_atomic_t watching = 0;
volatile sig_atomic_t failed = 0;
int failure_status = 1;

void* noted(void* p, size_t size) {
  if (p == nullptr && size != 0 && watching != 0) failed = 1;
  return p;
}

constexpr int FATAL_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

void on_fatal(int sig) {
  if (failed != 0) ::_exit(failure_status);
  // As if there were no handler: the default action, at once.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return noted(__libc_malloc(size), size); }

void* calloc(size_t count, size_t size) noexcept { return noted(__libc_calloc(count, size), count | size); }

void* realloc(void* p, size_t size) noexcept { return noted(__libc_realloc(p, size), size); }

void free(void* p) noexcept { __libc_free(p); }

void* memalign(size_t alignment, size_t size) noexcept { return noted(__libc_memalign(alignment, size), size); }

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return noted(__libc_memalign(alignment, size), size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = noted(__libc_memalign(alignment, size), size);
  if (p == nullptr && size != 0) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t size) noexcept { return noted(__libc_valloc(size), size); }

void* pvalloc(size_t size) noexcept { return noted(__libc_pvalloc(size), size); }

}  // extern "C"

void platform_watch_allocations(int exit_status) {
  failure_status = exit_status;
  failed = 0;
  watching = 1;
  struct sigaction action = {};
  action.sa_handler = on_fatal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (int sig : FATAL_SIGNALS) ::sigaction(sig, &action, nullptr);
}

bool platform_allocation_failed() { return failed != 0; }
