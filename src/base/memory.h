// SPDX-License-Identifier: MIT
// The memory block: zero-filled memory from calloc, released when its owner goes.
// Failure to allocate is an ordinary result (a null block), not an exception.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
using Block = std::unique_ptr<T[], FreeDeleter>;

// count elements of T, every byte 0; null when the size overflows or the
// memory cannot be had.
template <typename T>
Block<T> allocate_zeroed(size_t count) {
  if (count == 0) count = 1;
  return Block<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}
