// SPDX-License-Identifier: MIT
// A program for the child-process tests: with the allocation watch on
// (exit status 3 after a failed allocation), it allocates as its argument
// says and then aborts, as a library does that cannot go on.
//
//   allocation_probe MIB     allocate MIB MiB (touched), then abort
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sandbox.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform_watch_allocations(3);
  const size_t bytes = std::strtoull(argv[1], nullptr, 10) << 20;
  void* p = std::malloc(bytes);
  if (p != nullptr) std::memset(p, 1, bytes);
  std::printf("%s\n", p != nullptr ? "allocated" : "not allocated");
  std::fflush(stdout);
  std::abort();
}
