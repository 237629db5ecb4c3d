// SPDX-License-Identifier: MIT
// The platform interface (base/platform.h) for the web page, which has no
// files: the page hands the core every file as bytes in memory, so each call
// here fails as a file that cannot be had would.
#include "base/platform.h"

int platform_open_read(const char*) { return -1; }
int platform_close(int) { return -1; }
int64_t platform_read(int, uint8_t*, size_t) { return -1; }
int64_t platform_read_at(int, uint8_t*, size_t, uint64_t) { return -1; }
bool platform_write_all(int, const char*, size_t) { return false; }
bool platform_position(int, uint64_t*) { return false; }
bool platform_regular_size(int, uint64_t*) { return false; }
bool platform_file_identity(int, FileIdentity*) { return false; }
bool platform_path_identity(const char*, FileIdentity*) { return false; }
bool platform_same_file(int, const char*) { return false; }
void platform_ignore_broken_pipe() {}
bool platform_rewind(int) { return false; }
int platform_output_open(const char*, OutputTarget* target) {
  target->fd = -1;
  return -1;
}
int platform_output_commit(OutputTarget*, OutputCheck, const void*) { return -1; }
void platform_output_discard(OutputTarget*) {}
