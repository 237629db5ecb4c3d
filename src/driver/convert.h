// The conversion driver: the tool's stages in their fixed order, the three
// files, and every message the tool prints.
#pragma once

#include <cstdio>

#include "base/output_file.h"
#include "bitmap/bitmap.h"

constexpr int EXIT_OK = 0;        // success, the 0xCD warning included
constexpr int EXIT_FAILED = 1;    // any failure after the argument check
constexpr int EXIT_USAGE = 2;     // not exactly three arguments

// Opens, loads and closes the bitmap `name` and requires 800 x 600, with the
// converter's messages on `err`. 0, or EXIT_FAILED after its message.
int load_input_bitmap(const char* name, std::FILE* err, DecodedImage* image);

// Announces the output and opens it, with the converter's messages.
// 0, or -1 after "Error opening output file".
int open_output(OutputFile& output, const char* name, std::FILE* out, std::FILE* err);

// Runs one conversion for the command line argv[0..argc-1]. Progress and the
// usage line go to `out`, errors and the warning to `err`. Returns the exit
// status.
int run_corvane(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
