// SPDX-License-Identifier: MIT
// corvane-fit: reads a picture of any common format and size, places it on
// the screen, changes it as little as it can so that corvane accepts it, and
// writes the result as a 24-bit BMP (or a PNG of the same pixels).
#include <cmath>
#include <cstring>
#include <string>

#include "base/input_file.h"
#include "base/output_file.h"
#include "base/platform.h"
#include "base/print.h"
#include "bitmap/bitmap.h"
#include "cli/common.h"
#include "cli/options.h"
#include "fit/fit.h"
#include "fit/place.h"
#include "picture/picture.h"
#include "pipeline/fit_picture.h"
#include "screen/startup_image.h"

namespace {

constexpr const char* USAGE_ARGS = " [options] <picture> <out.bmp>\n";

using OutputKind = PictureForm;

int usage_error(std::FILE* err, const char* program, const char* problem, const char* what) {
  say(err, program, ": ", problem, what, "\n");
  say(err, "Usage: ", program, USAGE_ARGS);
  return EXIT_USAGE;
}

// A decimal number of 1 to `most`, digits only; 0 when it is not.
int32_t parse_count(const char* text, int32_t most) {
  int64_t value = 0;
  if (*text == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = 10 * value + (*p - '0');
    if (value > most) return 0;
  }
  return static_cast<int32_t>(value);
}

constexpr int32_t MAX_THREADS = 1024;

constexpr int OPTION_COLORS = OPTION_OWN;
constexpr int OPTION_FIT = OPTION_OWN + 1;
constexpr int OPTION_BACKGROUND = OPTION_OWN + 2;
constexpr int OPTION_THREADS = OPTION_OWN + 3;
constexpr int OPTION_ZOOM = OPTION_OWN + 4;
constexpr int OPTION_POSITION = OPTION_OWN + 5;

struct Command {
  bool help = false;
  bool version = false;
  int32_t max_colors = 0;
  int32_t threads = 0;  // 0: the cores the process may run on
  Placement placement;
  OutputKind kind = OutputKind::BMP;
  const char* input = nullptr;
  const char* output = nullptr;
};

// Fills *command; 0, or EXIT_USAGE after printing what is wrong. The values
// given before a --help are checked first, as they come first.
int parse_command(int argc, const char* const* argv, std::FILE* err, Command* command) {
  const char* program = program_name(argc, argv, "corvane-fit");
  CommandLine line;
  const std::vector<ValueOption> own = {
      {"colors", OPTION_COLORS}, {"fit", OPTION_FIT}, {"background", OPTION_BACKGROUND},
      {"threads", OPTION_THREADS}, {"zoom", OPTION_ZOOM}, {"position", OPTION_POSITION}};
  if (parse_command_line(argc, argv, own, &line) != 0) {
    if (line.missing_value) {
      return usage_error(err, program, line.bad_option.c_str(), " needs a value");
    }
    return usage_error(err, program, "unknown option ", line.bad_option.c_str());
  }
  for (const CommandLine::Value& v : line.values) {
    if (v.id == OPTION_FIT) {
      if (parse_fit_mode(v.text, &command->placement.mode) != 0) {
        return usage_error(err, program, "--fit takes cover, contain, stretch or none, not ", v.text);
      }
    } else if (v.id == OPTION_BACKGROUND) {
      if (parse_colour(v.text, command->placement.background) != 0) {
        return usage_error(err, program, "--background takes #RRGGBB, #RGB or a colour name, not ",
                           v.text);
      }
    } else if (v.id == OPTION_ZOOM) {
      if (parse_zoom(v.text, &command->placement.zoom) != 0) {
        return usage_error(err, program, "--zoom takes a number from 1 to 8, not ", v.text);
      }
    } else if (v.id == OPTION_POSITION) {
      Placement& p = command->placement;
      if (parse_position(v.text, &p.position_x, &p.position_y) != 0) {
        return usage_error(err, program, "--position takes X,Y, each a number from 0 to 1, not ",
                           v.text);
      }
    } else if (v.id == OPTION_THREADS) {
      command->threads = parse_count(v.text, MAX_THREADS);
      if (command->threads == 0) {
        return usage_error(err, program, "--threads takes a number from 1 to 1024, not ", v.text);
      }
    } else {
      command->max_colors = parse_count(v.text, FIT_MAX_COLORS);
      if (command->max_colors == 0) {
        return usage_error(err, program, "--colors takes a number from 1 to 65536, not ", v.text);
      }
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
  if (!is_standard_stream(command->output) &&
      picture_form_of_name(command->output, &command->kind) != 0) {
    say(err, "corvane-fit: ", command->output, ": the output must end in .bmp or .png\n");
    return EXIT_USAGE;
  }
  return 0;
}

void print_input(std::FILE* out, const PictureInfo& info, const Placement& placement) {
  std::fprintf(out, "Input: %d x %d %s\n", info.width, info.height, info.format);
  say(out, "Orientation: ", orientation_name(info.orientation), "\n");
  const uint8_t* bg = placement.background;
  std::fprintf(out, "Fit: %s on #%02X%02X%02X to %d x %d\n", fit_mode_name(placement.mode), bg[0],
               bg[1], bg[2], placement.width, placement.height);
  if (placement.zoom != 1 || placement.position_x != 0.5 || placement.position_y != 0.5) {
    std::fprintf(out, "Framing: zoom %g, position %g,%g\n", placement.zoom, placement.position_x,
                 placement.position_y);
  }
}

// Reads the picture from the file `name`, or from standard input for "-".
// 0 with the file's identity in *identity, or EXIT_FAILED after its
// message.
int read_input(const char* name, const Placement& placement, std::FILE* err, RgbaImage* picture,
               PictureInfo* info, InputIdentity* identity) {
  std::string reason;
  int status;
  if (is_standard_stream(name)) {
    identity->known = platform_file_identity(PLATFORM_STANDARD_INPUT, &identity->id);
    status = read_picture(PLATFORM_STANDARD_INPUT, placement, picture, info, &reason);
  } else {
    OpenFile file(name);
    if (file.fd < 0) {
      say(err, "Error opening file ", name, "\n");
      return EXIT_FAILED;
    }
    identity->known = platform_file_identity(file.fd, &identity->id);
    status = read_picture(file.fd, placement, picture, info, &reason);
  }
  if (status == PICTURE_ERR_TOO_LARGE) {
    // The size as the file states it, where the reader has it so.
    const std::string size = !reason.empty() ? reason
                                             : std::to_string(info->width) + " x " +
                                                   std::to_string(info->height);
    say(err, "corvane-fit: ", name, ": the picture is too large (", size.c_str(), ")\n");
    return EXIT_FAILED;
  }
  if (status == PICTURE_ERR_SVG_NOT_READ) {
    say(err, "corvane-fit: ", name,
        ": this program reads no SVG files on Windows; open it in the Corvane page, or export it "
        "as PNG\n");
    return EXIT_FAILED;
  }
  if (status == PICTURE_ERR_NO_CODEC) {
    say(err, "corvane-fit: ", name, ": Windows has no decoder for ", info->format,
        " files installed\n");
    return EXIT_FAILED;
  }
  if (status == PICTURE_ERR_UNREADABLE) {
    say(err, "corvane-fit: ", name, ": cannot read the picture: ", reason.c_str(), "\n");
    return EXIT_FAILED;
  }
  if (status != 0) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  return 0;
}

void print_report(std::FILE* out, const FitResult& fit) {
  const int64_t bytes = STARTUP_HEADER_BYTES + 2 * static_cast<int64_t>(fit.words);
  if (fit.optimal && fit.lambda > 0) {
    std::fprintf(out, "Coded: least error within the size (price %.1f a word)\n",
                 fit.lambda);
  } else if (fit.optimal) {
    say(out, "Coded: every pixel at its nearest colour\n");
  }
  if (fit.optimal) {
    std::fprintf(out, "Colours: %d\n", fit.colors);
  } else {
    std::fprintf(out, "Colours kept: %d of %d\n", fit.colors, fit.source_colors);
    if (fit.merge_length > 1) {
      std::fprintf(out, "Runs merged: shorter than %d pixels\n", fit.merge_length);
    } else {
      say(out, "Runs merged: none\n");
    }
  }
  std::fprintf(out, "Encoded size: %lld of %d bytes (%.1f%%)\n", static_cast<long long>(bytes),
               MAX_IMAGE_BYTES, 100.0 * static_cast<double>(bytes) / MAX_IMAGE_BYTES);
  if (std::isinf(fit.psnr)) {
    say(out, "PSNR: infinite (no pixel changed)\n");
  } else {
    std::fprintf(out, "PSNR: %.2f dB\n", fit.psnr);
  }
  std::fprintf(out, "SSIM: %.4f\n", fit.ssim);
}

// Writes `image` as a 24-bit BMP or a PNG under `name`, atomically, unless
// `name` is the input picture; for "-", a BMP to standard output `out`,
// announced on `report`. 0 or EXIT_FAILED.
int write_output(const char* name, OutputKind kind, const DecodedImage& image,
                 const InputGuard& input, std::FILE* out, std::FILE* report, std::FILE* err) {
  std::string file;
  if (picture_file(image, kind, &file) != 0) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  if (is_standard_stream(name)) {
    say(report, "Writing the picture to standard output\n");
    if (!platform_write_stream(out, file.data(), file.size())) {
      say(err, "Error writing output file ", name, "\n");
      return EXIT_FAILED;
    }
    return 0;
  }
  OutputFile output;
  if (open_output(output, name, input, out, err) != 0) return EXIT_FAILED;
  if (write_and_commit(output, reinterpret_cast<const uint8_t*>(file.data()), file.size()) != 0) {
    say(err, "Error writing output file ", name, "\n");
    return EXIT_FAILED;
  }
  return 0;
}

constexpr const char* ABOUT =
    "Reads a picture (JPEG, PNG, WebP, GIF, TIFF, HEIF, SVG or BMP, any size),\n"
    "places it on the 800x600 screen, and changes it as little as it can so that\n"
    "corvane accepts it: every pixel at its nearest RGB565 colour when that fits;\n"
    "else the coded picture closest to it that fits, in full colour, with each\n"
    "row's error passed on to the row below so that gradients stay smooth. With\n"
    "--colors, a flat look of at most N colours instead (fewer when N do not fit,\n"
    "short runs of a row merged when 2 do not). The result is a 24-bit BMP, or a\n"
    "PNG of the same pixels when the output's name ends in .png.\n"
    "A picture named - is read from standard input. With - as out.bmp the BMP\n"
    "goes to standard output (not a terminal) and the report to standard error.\n";

// What a build without libvips or the Windows decoders adds to ABOUT.
constexpr const char* BMP_ONLY =
    "This build reads BMP files only: those that corvane reads.\n";

// ABOUT for corvane-fit.exe, which reads through the decoders of Windows.
constexpr const char* WINDOWS_ABOUT =
    "Reads a picture of any size (JPEG, PNG, GIF, TIFF or BMP, and WebP, HEIF or\n"
    "AVIF where Windows has their codec installed; not SVG) through the decoders\n"
    "of Windows, places it on the 800x600 screen, and changes it as little as it\n"
    "can so that corvane accepts it: every pixel at its nearest RGB565 colour when\n"
    "that fits; else the coded picture closest to it that fits, in full colour,\n"
    "with each row's error passed on to the row below so that gradients stay\n"
    "smooth. With --colors, a flat look of at most N colours instead (fewer when N\n"
    "do not fit, short runs of a row merged when 2 do not). The result is a 24-bit\n"
    "BMP, or a PNG of the same pixels when the output's name ends in .png.\n"
    "A picture named - is read from standard input. With - as out.bmp the BMP\n"
    "goes to standard output (not a terminal) and the report to standard error.\n"
    "Pictures dropped onto corvane-fit.exe are each fitted into NAME-fitted.bmp\n"
    "beside them (NAME-fitted-2.bmp and so on where that name is taken).\n";

constexpr const char* OWN_OPTIONS =
    "  --fit MODE   cover (the default): fill the screen, crop the overflow;\n"
    "               contain: the whole picture, bars around it; stretch: exactly\n"
    "               the screen; none: not scaled, centred, pixels kept\n"
    "  --zoom F     the placed size times F (1 to 8; default 1)\n"
    "  --position X,Y\n"
    "               where the picture goes, each 0 to 1 as CSS object-position\n"
    "               fractions: 0 its left (top) edge at the screen's, 1 its right\n"
    "               (bottom) edge at the screen's (default 0.5,0.5: centred)\n"
    "  --background COLOUR\n"
    "               #RRGGBB, #RGB or a CSS colour name, for bars and transparent\n"
    "               parts (default black)\n"
    "  --colors N   a flat look of at most N colours (1 to 65536); --colors=N alike\n"
    "  --threads N  threads of the coder (1 to 1024; default: the cores the program\n"
    "               may run on; 1 starts none); the result is the same for any N\n";

// The stages after the command line: the picture read, then placed,
// fitted and checked (pipeline/fit_picture.h), and written. The report goes
// to `out`, or to `err` when the picture goes to standard output. EXIT_OK
// or EXIT_FAILED after its message.
int fit_picture(const char* input, const char* output, OutputKind kind, const Placement& placement,
                const FitOptions& options, std::FILE* out, std::FILE* err) {
  std::FILE* report = is_standard_stream(output) ? err : out;
  if (is_standard_stream(input)) {
    say(report, "Reading the picture from standard input\n");
  } else {
    say(report, "Reading input file \"", input, "\"\n");
  }
  RgbaImage picture;
  PictureInfo info;
  InputGuard guard = {{}, "corvane-fit: ", ": is the input picture itself; not overwriting it\n"};
  if (read_input(input, placement, err, &picture, &info, &guard.input) != 0) return EXIT_FAILED;
  FittedPicture fitted;
  const int status = fit_placed_picture(&picture, placement, options, &fitted);
  // The command line's checks and the placing rule out a refused argument
  // in either stage: a fault of the program's own, told as one.
  const bool refused = (status == FIT_PICTURE_ERR_PLACE && fitted.place_status == FIT_ERR_ARGUMENT) ||
                       (status == FIT_PICTURE_ERR_FIT && fitted.fit_status == FIT_ERR_ARGUMENT);
  if (status == FIT_PICTURE_ERR_PLACE && !refused) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  if (status != FIT_PICTURE_ERR_PLACE) print_input(report, info, placement);
  if (refused) {
    say(err, "corvane-fit: internal error: the fitter refused its arguments\n");
    return EXIT_FAILED;
  }
  if (status == FIT_PICTURE_ERR_FIT) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  print_report(report, fitted.fit);
  if (status == CONVERT_ERR_NOMEM) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  if (status == FIT_PICTURE_ERR_CONVERT) {
    say(err, "corvane-fit: ", input, ": the fitted picture does not convert as it is\n");
    return EXIT_FAILED;
  }
  return write_output(output, kind, fitted.fitted, guard, out, report, err);
}

// The most NAME-fitted-N.bmp names tried for one dropped picture.
constexpr int MAX_DROPPED_NAMES = 9999;

// Where the fitted picture of the dropped file `input` goes: NAME-fitted.bmp
// in its folder (NAME: its name without the last extension; a name that
// starts with its only dot keeps it), or NAME-fitted-2.bmp and so on where
// that name is taken. Paths are read as Windows reads them: '\\', '/' and a
// drive's ':' end a folder. 0, or -1 when every name is taken.
int dropped_output_name(const std::string& input, std::string* output) {
  const size_t folder_end = input.find_last_of("\\/:") + 1;  // 0 when there is no folder
  const size_t dot = input.rfind('.');
  const size_t stem_end = dot != std::string::npos && dot > folder_end ? dot : input.size();
  const std::string stem = input.substr(0, stem_end) + "-fitted";
  for (int n = 1; n <= MAX_DROPPED_NAMES; ++n) {
    const std::string name = n == 1 ? stem + ".bmp" : stem + "-" + std::to_string(n) + ".bmp";
    if (!platform_name_taken(name.c_str())) {
      *output = name;
      return 0;
    }
  }
  return -1;
}

}  // namespace

int run_corvane_fit_dropped(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  FitOptions options;
  options.threads = platform_usable_cores();
  const Placement placement;
  int status = EXIT_OK;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) say(out, "\n");
    std::string output;
    if (dropped_output_name(argv[i], &output) != 0) {
      say(err, "corvane-fit: ", argv[i], ": every name up to its -fitted-",
          std::to_string(MAX_DROPPED_NAMES).c_str(), ".bmp is taken\n");
      status = EXIT_FAILED;
      continue;
    }
    if (fit_picture(argv[i], output.c_str(), OutputKind::BMP, placement, options, out, err) != 0) {
      status = EXIT_FAILED;
    }
    std::fflush(out);
    std::fflush(err);
  }
  return status;
}

int run_corvane_fit(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // Pictures dropped onto the program in Explorer are its arguments, with
  // the program alone on its console.
  if (argc > 1 && platform_alone_on_console()) return run_corvane_fit_dropped(argc, argv, out, err);
  Command command;
  if (parse_command(argc, argv, err, &command) != 0) return EXIT_USAGE;
  if (command.help) {
    const PictureDecoders decoders = picture_decoders();
    const std::string about = decoders == PictureDecoders::WINDOWS ? WINDOWS_ABOUT
                              : decoders == PictureDecoders::NONE  ? std::string(ABOUT) + BMP_ONLY
                                                                   : ABOUT;
    print_help(out, program_name(argc, argv, "corvane-fit"), USAGE_ARGS, about.c_str(),
               OWN_OPTIONS, "out.bmp",
               "corvane-fit --fit contain --background white photo.jpg fitted.bmp");
    return EXIT_OK;
  }
  if (command.version) {
    say(out, version_text("corvane-fit").c_str());
    return EXIT_OK;
  }
  if (is_standard_stream(command.output) &&
      refuse_terminal_output("corvane-fit", out, err) != 0) {
    return EXIT_USAGE;
  }
  FitOptions options;
  options.max_colors = command.max_colors;
  options.threads = command.threads > 0 ? command.threads : platform_usable_cores();
  return fit_picture(command.input, command.output, command.kind, command.placement, options, out,
                     err);
}
