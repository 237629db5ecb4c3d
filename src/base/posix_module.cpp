// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "base/module.h"

// Finds the running program's folder through /proc/self/exe, empty on failure, and looks up
// symbols in modules loaded by path.
std::string platform_program_folder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string folder(path, static_cast<size_t>(n));
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? "" : folder.substr(0, slash);
}

void* platform_module_symbol(const char* path, const char* symbol) {
  // RTLD_NOW makes unresolved functions fail here, not when first called.
  void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  return ::dlsym(module, symbol);
}
