// SPDX-License-Identifier: MIT
// src/cli: the three programs, one file each (corvane.cpp, preview.cpp,
// fit.cpp), and what they share. A program parses its arguments, opens the
// files, calls the libraries and prints; its run_* function reads as the list
// of its stages. Everything may be used from here: base, bitmap, screen,
// hexfile, fit, picture, pipeline. Nothing outside src/cli includes it but the
// programs' mains, the tests and the fuzz targets. corvane.cpp, preview.cpp
// and what they share are one library (corvane_cli), fit.cpp another
// (corvane_cli_fit), so that only corvane-fit carries the picture reader.
#pragma once

#include <cstdio>
#include <string>

#include "base/output_file.h"
#include "bitmap/bitmap.h"

// Exit statuses of all three programs.
constexpr int EXIT_OK = 0;      // success, the 0xCD warning included
constexpr int EXIT_FAILED = 1;  // any failure after the command line was accepted
constexpr int EXIT_USAGE = 2;   // a command line the program does not accept

// argv[0], or `fallback` when the program was started without one.
const char* program_name(int argc, const char* const* argv, const char* fallback);

// The shared input step: opens, loads and closes the bitmap `name` and
// requires the screen's size, with the converter's messages on `err`. A
// bitmap of another size is checked as it is read but its pixels are not
// kept, so a header declaring a huge picture costs nothing. 0 with the
// file's identity in *identity (known false when it could not be had), or
// EXIT_FAILED after its message.
struct InputIdentity {
  FileIdentity id;
  bool known = false;
};
int load_input_bitmap(const char* name, std::FILE* err, DecodedImage* image,
                      InputIdentity* identity);

// The picture an output is made from, which the output must never replace
// (by its own name, a symbolic link or a hard link): its identity, taken
// while it was open, and the program's words of refusal, printed before and
// after the output's name.
struct InputGuard {
  InputIdentity input;
  const char* before;
  const char* after;
};

// Announces the output on `out` and opens it, unless it is the guarded
// input. 0, or EXIT_FAILED after the guard's refusal or "Error opening
// output file" on `err`.
int open_output(OutputFile& output, const char* name, const InputGuard& guard, std::FILE* out,
                std::FILE* err);

// The form of a picture output named `name`, from its ending, .bmp or .png
// in any case. 0, or -1 for a name with another ending.
enum class PictureForm { BMP, PNG };
int picture_form_of_name(const char* name, PictureForm* form);

// The picture's file in `form`, a 24-bit BMP or a PNG, in *file. 0, or -1
// when the memory cannot be had.
int picture_file(const DecodedImage& image, PictureForm form, std::string* file);

// The picture file named "-": standard input for a picture that is read
// (corvane-fit's), standard output for one that is written (corvane-fit's
// and corvane-preview's). Its report then goes to standard error, so that
// standard output holds the picture alone.
bool is_standard_stream(const char* name);

// A picture for "-" may not go to a terminal: 0 when `out` is none, else
// EXIT_USAGE after "PROGRAM: -: standard output is a terminal; not writing
// a picture there" on `err`.
int refuse_terminal_output(const char* program, std::FILE* out, std::FILE* err);

// The programs. Each runs one command line argv[0..argc-1], prints its
// progress and report on `out` and its errors on `err`, and returns the exit
// status. On any failure no output file is created or changed.
//   corvane <infile.bmp> <x1oemconfig.he_> <out.he_>
//   corvane-preview <firmware.he_> <out.bmp>
//   corvane-fit [options] <picture> <out.bmp>   (or <out.png>)
int run_corvane(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
int run_preview(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
int run_corvane_fit(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// corvane-fit for pictures dropped onto it in Explorer, which is what
// run_corvane_fit does with arguments when the program is alone on its
// console (platform_alone_on_console; never on POSIX): every argument
// argv[1..argc-1] is a picture, fitted with the default options into
// NAME-fitted.bmp beside it, or NAME-fitted-2.bmp and so on where that name
// is taken, so that no file is replaced. A picture that fails is reported and
// the next one goes on. EXIT_OK when every picture was fitted, else
// EXIT_FAILED.
int run_corvane_fit_dropped(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// A program's main(): its run_* function on standard output and error, at
// the edge where nothing may escape.
//   - SIGPIPE is ignored: a reader of the output or of standard output that
//     goes away is a write error like any other, not a silent death.
//   - Memory that a library runs out of as std::bad_alloc ends the run with
//     `out_of_memory` on standard error and EXIT_FAILED; the output's
//     temporary file is removed as the run unwinds.
//   - Standard output is flushed and closed at the end. When that fails (a
//     full device, a reader gone), "Error writing to standard output" goes to
//     standard error and a run that had succeeded gives EXIT_FAILED; its
//     output file, complete and named by then, is kept.
//   - The platform sees the start and the end (platform_program_start,
//     platform_program_end: on Windows the arguments in UTF-8, the wait
//     for Enter of a program started by a double-click).
using ProgramRun = int (*)(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
int run_program(ProgramRun run, int argc, char** argv, const char* out_of_memory);
