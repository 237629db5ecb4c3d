// SPDX-License-Identifier: MIT
#include "cli/common.h"

#include <cstring>
#include <new>

#include "base/byte_source.h"
#include "base/input_file.h"
#include "base/platform.h"
#include "base/print.h"
#include "bitmap/byte_stream.h"
#include "pipeline/convert.h"

// Carries the steps the command-line programs share, from loading the input bitmap to opening the
// output and turning a run into an exit status. load_input_bitmap records the input's identity
// while it is open, and open_output later compares the output's path with it, so the load has to
// come first. Both print their own error messages and return an exit status.
const char* program_name(int argc, const char* const* argv, const char* fallback) {
  return argc > 0 && argv[0] != nullptr ? argv[0] : fallback;
}

int load_input_bitmap(const char* name, std::FILE* err, DecodedImage* image,
                      InputIdentity* identity) {
  BitmapSize declared;
  int loader_status;
  int status;
  {
    OpenFile bitmap(name);
    if (bitmap.fd < 0) {
      say(err, "Error opening file ", name, "\n");
      return EXIT_FAILED;
    }
    // Taken from the open descriptor, not the name, so it identifies the very file that is read
    // below.
    identity->known = platform_file_identity(bitmap.fd, &identity->id);
    ByteSource file(bitmap.fd);
    ByteStream stream(file);
    status = load_screen_bitmap(stream, image, &loader_status, &declared);
  }  // the bitmap is closed before the size test
  // Tested before the general case: this status is nonzero too and would otherwise get the message
  // about the format.
  if (status == CONVERT_ERR_SIZE) {
    say(err, "Error: Must use an 800x600 BMP!\n");
    return EXIT_FAILED;
  }
  if (status != 0) {
    say(err, "Error reading BMP. Try 24bit, uncompressed format.\n");
    return EXIT_FAILED;
  }
  return 0;
}

int picture_form_of_name(const char* name, PictureForm* form) {
  const size_t n = std::strlen(name);
  // Keeps n - 4, which is unsigned, from wrapping. For "logo.BMP" n is 8, and characters 4 to 7
  // are folded to ".bmp".
  if (n < 4) return -1;
  char ending[5];
  for (int i = 0; i < 4; ++i) {
    const char c = name[n - 4 + i];
    ending[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  ending[4] = '\0';
  if (std::strcmp(ending, ".bmp") == 0) {
    *form = PictureForm::BMP;
  } else if (std::strcmp(ending, ".png") == 0) {
    *form = PictureForm::PNG;
  } else {
    return -1;
  }
  return 0;
}

bool is_standard_stream(const char* name) { return std::strcmp(name, "-") == 0; }

int refuse_terminal_output(const char* program, std::FILE* out, std::FILE* err) {
  if (!platform_is_terminal(out)) return 0;
  say(err, program, ": -: standard output is a terminal; not writing a picture there\n");
  return EXIT_USAGE;
}

int open_output(OutputFile& output, const char* name, const InputGuard& guard, std::FILE* out,
                std::FILE* err) {
  say(out, "Writing output file \"", name, "\"\n");
  // Compared now, after the input has been read, so that a picture that
  // cannot be read, or is refused, is told as such first.
  FileIdentity target;
  // When either identity cannot be had, the comparison is passed over and the output is opened.
  if (guard.input.known && platform_path_identity(name, &target) && target == guard.input.id) {
    say(err, guard.before, name, guard.after);
    return EXIT_FAILED;
  }
  if (output.open(name) == 0) return 0;
  say(err, "Error opening output file ", name, "\n");
  return EXIT_FAILED;
}

int run_program(ProgramRun run, int argc, char** argv, const char* out_of_memory) {
  platform_program_start(&argc, &argv);
  platform_ignore_broken_pipe();
  int status;
  try {
    status = run(argc, argv, stdout, stderr);
  } catch (const std::bad_alloc&) {
    say(stderr, out_of_memory);
    status = EXIT_FAILED;
  }
  // A stream that failed before stays failed through the flush; a close
  // can fail on its own (a file system that reports errors late).
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  // fclose stands first so that it runs even when failed is already true.
  if (std::fclose(stdout) != 0 || failed) {
    say(stderr, "Error writing to standard output\n");
    // Only a success is overridden; a run that ended with EXIT_USAGE still reports 2.
    if (status == EXIT_OK) status = EXIT_FAILED;
  }
  return platform_program_end(status);
}
