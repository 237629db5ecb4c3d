// SPDX-License-Identifier: MIT
// Loading a shared module at run time: corvane-fit's libvips decoder is one,
// so that libvips and the hundred libraries it links are mapped only when a
// picture needs them. POSIX only (posix_module.cpp); a build without libvips
// has no modules.
#pragma once

#include <string>

// The folder holding the running program, without a trailing slash; empty
// when it cannot be told.
std::string platform_program_folder();

// Loads the module at `path` (once; a second call finds it loaded) and the
// address of its function `symbol`. Null when either cannot be had.
void* platform_module_symbol(const char* path, const char* symbol);
