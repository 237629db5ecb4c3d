// The fitting driver: reads a bitmap as the converter does, fits it into
// the startup image's budget (fit/fit.h), writes the result as a 24-bit BMP
// and reports what it changed.
#pragma once

#include <cstdio>

// Runs corvane-fit for the command line argv[0..argc-1]:
//   corvane-fit [--colors N] <in.bmp> <out.bmp>
// Usage (for -h or --help) and the report go to `out`, errors to `err`.
// Returns EXIT_OK, EXIT_USAGE for a bad command line or EXIT_FAILED (see
// driver/convert.h); on any failure no output file is created or changed.
int run_corvane_fit(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
