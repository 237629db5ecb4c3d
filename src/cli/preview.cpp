// SPDX-License-Identifier: MIT
// corvane-preview: shows the startup image of a firmware file before it is
// flashed, as a 24-bit BMP (or a PNG) of what the device shows.
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/print.h"
#include "base/text.h"
#include "base/platform.h"
#include "cli/common.h"
#include "cli/options.h"
#include "hexfile/firmware_preview.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "screen/startup_image.h"

namespace {

constexpr const char* PROGRAM = "corvane-preview";
constexpr const char* USAGE_ARGS = " <firmware.he_> <out.bmp>\n";
constexpr const char* USAGE = "Usage: corvane-preview <firmware.he_> <out.bmp>\n";

// "name:line" or, without a line, "name".
std::string place(const char* name, int64_t line) {
  return line > 0 ? std::string(name) + ":" + decimal(line) : std::string(name);
}

void complain(std::FILE* err, const std::string& where, const std::string& what) {
  say(err, PROGRAM, ": ", where.c_str(), ": ", what.c_str(), "\n");
}

// The report, made before the output is written: a run that could not make
// it (no memory) must not leave the output behind.
std::string report_text(const char* name, const char* picture_name, const DecodedImage& image,
                        const HexImage& records, const StartupStats& stats) {
  const int64_t bytes = static_cast<int64_t>(records.bytes.size());
  const int64_t tenths = (bytes * 1000 + MAX_IMAGE_BYTES / 2) / MAX_IMAGE_BYTES;
  std::string text = std::string(name) + ": startup image " + decimal(image.width) + " x " +
                     decimal(image.height) + "\n";
  text += "  encoded size  " + decimal(bytes) + " of " + decimal(MAX_IMAGE_BYTES) + " bytes (" +
          decimal(tenths / 10) + "." + decimal(tenths % 10) + "%)\n";
  text += "  runs          " + decimal(stats.runs) + "\n";
  text += "  literals      " + decimal(stats.literals) + "\n";
  text += "  records       " + decimal(records.records) + "\n";
  if (is_standard_stream(picture_name)) {
    text += "Wrote the picture to standard output\n";
  } else {
    text += "Wrote " + std::string(picture_name) + "\n";
  }
  return text;
}

// Stages 1 and 2: the firmware's image read back into the picture the
// device shows, and the rest of the file after it checked: a firmware file
// that is not whole Intel HEX to its end-of-file record may be cut short,
// and is not one to flash. 0, or -1 after its messages; the header's
// warnings are printed whether the image reads or not.
int read_preview(int fd, const char* name, FirmwarePreview* preview, std::FILE* err) {
  ByteSource file(fd);
  TemplateReader reader(file);
  std::vector<PreviewNote> notes;
  const int status = read_firmware_preview(reader, preview, &notes);
  for (const PreviewNote& n : notes) complain(err, place(name, n.line), n.text);
  if (status != 0) return status;
  HexFault fault;
  if (check_template_rest(reader, preview->records.end_line, &fault) != HEX_OK) {
    complain(err, place(name, fault.line), rest_fault_text(fault));
    return -1;
  }
  return 0;
}

// Stage 3: the picture, written to standard output, or to a temporary file
// that takes the output's name only when it is complete. EXIT_OK, or
// EXIT_USAGE or EXIT_FAILED after its message.
int write_preview(const DecodedImage& image, int firmware_fd, const char* name, std::FILE* out,
                  std::FILE* err) {
  const bool to_standard_output = is_standard_stream(name);
  // A slip of the arguments must not replace the firmware with its preview.
  if (!to_standard_output && platform_same_file(firmware_fd, name)) {
    complain(err, name, "is the firmware file itself; not overwriting it");
    return EXIT_FAILED;
  }
  // A PNG for a name ending in .png, else a BMP (standard output and
  // devices take a BMP).
  PictureForm form = PictureForm::BMP;
  if (!to_standard_output && picture_form_of_name(name, &form) != 0 && !platform_is_device(name)) {
    complain(err, name, "the output must end in .bmp or .png, or be - or a device");
    return EXIT_USAGE;
  }
  std::string bytes;
  if (picture_file(image, form, &bytes) != 0) {
    complain(err, name, "out of memory");
    return EXIT_FAILED;
  }
  if (to_standard_output) {
    // Past the stream, so that a failure is told here alone, not again at
    // the program's end.
    if (!platform_write_stream(out, bytes.data(), bytes.size())) {
      complain(err, name, "error writing the file");
      return EXIT_FAILED;
    }
    return EXIT_OK;
  }
  OutputFile output;
  if (output.open(name) != 0) {
    complain(err, name, "cannot create the file");
    return EXIT_FAILED;
  }
  if (write_and_commit(output, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != 0) {
    complain(err, name, "error writing the file");
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

constexpr const char* ABOUT =
    "Shows the startup image of an X1 firmware file before it is flashed.\n"
    "Checks the image's Intel HEX records and its encoded words, and that the\n"
    "rest of the file is whole Intel HEX up to its end-of-file record, then\n"
    "writes the picture as the device shows it (RGB565 colours): a 24-bit BMP, or\n"
    "a PNG for a name ending in .png. With - as out.bmp the BMP goes to standard\n"
    "output (not a terminal) and the report to standard error.\n";

int run_preview(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CommandLine line;
  if (parse_command_line(argc, argv, {}, &line) != 0) {
    say(err, PROGRAM, ": unknown option ", line.bad_option.c_str(), "\n", USAGE);
    return EXIT_USAGE;
  }
  if (line.help) {
    print_help(out, PROGRAM, USAGE_ARGS, ABOUT, "", "the picture",
               "corvane-preview out.he_ preview.bmp");
    return EXIT_OK;
  }
  if (line.version) {
    say(out, version_text(PROGRAM).c_str());
    return EXIT_OK;
  }
  if (line.names.size() != 2) {
    say(err, USAGE);
    return EXIT_USAGE;
  }
  const char* firmware_name = line.names[0];
  const char* picture_name = line.names[1];
  const bool to_standard_output = is_standard_stream(picture_name);
  if (to_standard_output && refuse_terminal_output(PROGRAM, out, err) != 0) return EXIT_USAGE;

  OpenFile firmware(firmware_name);
  if (firmware.fd < 0) {
    complain(err, firmware_name, "cannot open the file");
    return EXIT_FAILED;
  }
  FirmwarePreview preview;
  if (read_preview(firmware.fd, firmware_name, &preview, err) != 0) return EXIT_FAILED;
  const std::string report =
      report_text(firmware_name, picture_name, preview.picture, preview.records, preview.stats);
  const int written = write_preview(preview.picture, firmware.fd, picture_name, out, err);
  if (written != EXIT_OK) return written;
  // With the picture on standard output, the report goes to standard error.
  say(to_standard_output ? err : out, report.c_str());
  return EXIT_OK;
}
