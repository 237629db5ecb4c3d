// corvane-fit: changes a picture as little as it can so that corvane
// accepts it, and writes the result as a 24-bit BMP.
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/bmp_writer.h"
#include "base/output_file.h"
#include "base/print.h"
#include "cli/common.h"
#include "cli/options.h"
#include "fit/fit.h"
#include "screen/startup_image.h"

namespace {

constexpr const char* USAGE_ARGS = " [--colors N] <in.bmp> <out.bmp>\n";

int usage_error(std::FILE* err, const char* program, const char* problem, const char* what) {
  say(err, program, ": ", problem, what, "\n");
  say(err, "Usage: ", program, USAGE_ARGS);
  return EXIT_USAGE;
}

// A decimal number of 1 to FIT_MAX_COLORS, digits only; 0 when it is not.
int32_t parse_colors(const char* text) {
  int64_t value = 0;
  if (*text == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = 10 * value + (*p - '0');
    if (value > FIT_MAX_COLORS) return 0;
  }
  return static_cast<int32_t>(value);
}

constexpr int OPTION_COLORS = OPTION_OWN;

struct Command {
  bool help = false;
  bool version = false;
  int32_t max_colors = 0;
  const char* input = nullptr;
  const char* output = nullptr;
};

// Fills *command; 0, or EXIT_USAGE after printing what is wrong. The values
// given before a --help are checked first, as they come first.
int parse_command(int argc, const char* const* argv, std::FILE* err, Command* command) {
  const char* program = program_name(argc, argv, "corvane-fit");
  CommandLine line;
  if (parse_command_line(argc, argv, {{"colors", OPTION_COLORS}}, &line) != 0) {
    if (line.missing_value) return usage_error(err, program, "--colors needs a number", "");
    return usage_error(err, program, "unknown option ", line.bad_option.c_str());
  }
  for (const CommandLine::Value& v : line.values) {
    command->max_colors = parse_colors(v.text);
    if (command->max_colors == 0) {
      return usage_error(err, program, "--colors takes a number from 1 to 65536, not ", v.text);
    }
  }
  command->help = line.help;
  command->version = line.version;
  if (line.help || line.version) return 0;
  if (line.names.size() > 2) return usage_error(err, program, "too many file names", "");
  if (line.names.size() != 2) {
    return usage_error(err, program, "an input and an output file are needed", "");
  }
  command->input = line.names[0];
  command->output = line.names[1];
  return 0;
}

void print_report(std::FILE* out, const FitResult& fit) {
  const int64_t bytes = STARTUP_HEADER_BYTES + 2 * static_cast<int64_t>(fit.words);
  std::fprintf(out, "Colours kept: %d of %d\n", fit.colors, fit.source_colors);
  if (fit.merge_length > 1) {
    std::fprintf(out, "Runs merged: shorter than %d pixels\n", fit.merge_length);
  } else {
    say(out, "Runs merged: none\n");
  }
  std::fprintf(out, "Encoded size: %lld of %d bytes (%.1f%%)\n", static_cast<long long>(bytes),
               MAX_IMAGE_BYTES, 100.0 * static_cast<double>(bytes) / MAX_IMAGE_BYTES);
  if (std::isinf(fit.psnr)) {
    say(out, "PSNR: infinite (no pixel changed)\n");
  } else {
    std::fprintf(out, "PSNR: %.2f dB\n", fit.psnr);
  }
}

// Writes `image` as a 24-bit BMP under `name`, atomically. 0 or EXIT_FAILED.
int write_output(const char* name, const DecodedImage& image, std::FILE* out, std::FILE* err) {
  uint64_t bytes;
  Block<uint8_t> file = bmp24_file(image, &bytes);
  if (!file) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  OutputFile output;
  if (open_output(output, name, out, err) != 0) return EXIT_FAILED;
  if (write_and_commit(output, file.get(), static_cast<size_t>(bytes)) != 0) {
    say(err, "Error writing output file ", name, "\n");
    return EXIT_FAILED;
  }
  return 0;
}

constexpr const char* ABOUT =
    "Changes an 800x600 picture as little as it can so that corvane accepts it:\n"
    "first to the RGB565 colours the device shows, then to fewer colours, and\n"
    "only when 2 colours are still too many, with short runs of a row merged.\n"
    "The result is written as a 24-bit BMP.\n";

}  // namespace

int run_corvane_fit(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Command command;
  if (parse_command(argc, argv, err, &command) != 0) return EXIT_USAGE;
  if (command.help) {
    print_help(out, program_name(argc, argv, "corvane-fit"), USAGE_ARGS, ABOUT,
               "  --colors N   keep at most N colours (1 to 65536); --colors=N alike\n", "out.bmp",
               "corvane-fit --colors 16 photo.bmp fitted.bmp");
    return EXIT_OK;
  }
  if (command.version) {
    say(out, version_text("corvane-fit").c_str());
    return EXIT_OK;
  }

  say(out, "Reading input file \"", command.input, "\"\n");
  DecodedImage image;
  BitmapWanted bounds;
  bounds.max_pixels = MAX_INPUT_PIXELS;
  bounds.max_side = MAX_INPUT_SIDE;
  if (load_input_bitmap(command.input, err, &image, bounds) != 0) return EXIT_FAILED;

  FitOptions options;
  options.max_colors = command.max_colors;
  DecodedImage fitted;
  FitResult fit;
  if (fit_startup_image(image, options, &fitted, &fit) != 0) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  print_report(out, fit);
  return write_output(command.output, fitted, out, err);
}
