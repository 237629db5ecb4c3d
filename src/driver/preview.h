// The preview driver: reads a firmware file's startup image (Corvane's
// output or the device's original file), checks its records and its word
// stream, and writes the picture the device shows as a 24-bit BMP.
//
// Stages: read the image's records (hexfile/hex_reader.h), decode the words
// (screen/startup_decode.h), widen each RGB565 word to 8 bits a channel,
// write the BMP atomically (base/output_file.h), print the report.
// A fault of the firmware file ends the run before the output is created;
// a failed write removes its temporary file. Either way a failed run leaves
// nothing behind, and a file that had the output's name stays as it was.
#pragma once

#include <cstdio>

constexpr int PREVIEW_EXIT_OK = 0;
constexpr int PREVIEW_EXIT_FAILED = 1;  // any fault of the files; nothing written
constexpr int PREVIEW_EXIT_USAGE = 2;   // not exactly two file names

// Runs one preview for argv[0..argc-1]. The report and the help text go to
// `out`, every error, warning and a usage complaint to `err`. Returns the
// exit status.
int run_preview(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
