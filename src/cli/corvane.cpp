// SPDX-License-Identifier: MIT
// corvane: puts an 800 x 600 BMP into a copy of the firmware file as its
// startup image.
#include <cstdint>

#include "base/byte_sink.h"
#include "base/byte_source.h"
#include "base/digest.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/print.h"
#include "bitmap/bitmap.h"
#include "cli/common.h"
#include "cli/options.h"
#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "pipeline/convert.h"

namespace {

constexpr const char* BANNER_AUTHOR = "Written by the Corvane contributors.\n";
constexpr const char* USAGE_ARGS = " <infile.bmp> <x1oemconfig.he_> <out.he_>\n";

void print_banner(std::FILE* out) {
  say(out, "\nCorvane: A utility to change the startup screen on the X1\n");
  say(out, "v0.2, June 03, 2004.\n");
  say(out, BANNER_AUTHOR);
  say(out, CORVANE_HOMEPAGE, "\n");
  say(out, "\nUPDATE FIRMWARE AT YOUR OWN RISK. NO WARRANTY IS GIVEN, EXPRESS OR IMPLIED.\n\n");
}

int usage(int argc, const char* const* argv, std::FILE* out) {
  say(out, "Usage: ", program_name(argc, argv, ""), USAGE_ARGS);
  return EXIT_USAGE;
}

constexpr const char* ABOUT =
    "Puts an 800x600 BMP on the X1's startup screen: out.he_ is a copy of the\n"
    "firmware file x1oemconfig.he_ with the picture as its startup image, to\n"
    "be flashed as the device's firmware update.\n";

// --help or --version as the only argument, answered without the banner.
// True when the argument was one of them.
bool answered_alone(int argc, const char* const* argv, std::FILE* out) {
  CommandLine line;
  if (argc != 2 || parse_command_line(argc, argv, {}, &line) != 0) return false;
  if (line.help) {
    print_help(out, program_name(argc, argv, "corvane"), USAGE_ARGS, ABOUT, "", "out.he_",
               "corvane logo.bmp x1oemconfig.he_ out.he_");
  }
  if (line.version) say(out, version_text("corvane").c_str());
  return line.help || line.version;
}

int fail(std::FILE* err, const char* message) {
  say(err, message);
  return EXIT_FAILED;
}

// Codes the picture into its startup image (the pipeline's stage 2), with
// the 0xCD warning. 0, or EXIT_FAILED after its message; a picture that does
// not fit fails before the output is opened.
int encode(const DecodedImage& image, std::FILE* out, std::FILE* err, Conversion* conversion) {
  say(out, "Performing conversion ...");
  const int status = convert_picture(image, conversion);
  if (status == CONVERT_ERR_NOMEM) return fail(err, "Out of mem!\n");
  say(out, " Done!\n");
  if (conversion->encoded.colors_changed) {
    say(err, "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n");
  }
  if (status == CONVERT_ERR_TOO_LARGE) {
    return fail(err, "\nError: Encoded image is too large. Try a simpler image.\n");
  }
  return 0;
}

// What the output must hold: every byte that was written, and in them the
// startup image.
struct Written {
  const StartupImage* image;
  Digest bytes;
};

// The output's check before it takes its name: read back from the disk, it
// holds exactly the bytes that were written (their length and digest), and
// its image records, read with the strict record reader, are exactly the
// image. A firmware file that looks finished then holds the template's
// firmware and the intended image, not a byte changed.
int output_reads_back(int fd, const void* context) {
  const Written& written = *static_cast<const Written*>(context);
  const StartupImage& image = *written.image;
  if (!platform_rewind(fd)) return -1;
  ByteSource whole(fd);
  Digest found;
  if (digest_rest(whole, &found) != 0 || !(found == written.bytes)) return -1;
  if (!platform_rewind(fd)) return -1;
  ByteSource file(fd);
  TemplateReader reader(file);
  HexImage records;
  HexFault fault;
  if (read_image_records(reader, &records, &fault) != HEX_OK) return -1;
  return records_are_image(records, image) ? 0 : -1;
}

// Copies the template into the opened output with the new image in place of
// the old one, and gives the output its name once the template has been
// read whole and the image read back. 0 with *rest_well_formed telling
// whether the template's rest is whole Intel HEX, or EXIT_FAILED after its
// message.
int splice_into_output(OpenFile& templ, const char* template_name, const StartupImage& startup,
                       OutputFile& output, const char* output_name, std::FILE* err,
                       bool* rest_well_formed) {
  int spliced;
  Written check = {&startup, {}};
  TemplateRest rest;
  {
    ByteSource file(templ.fd);
    TemplateReader reader(file);
    ByteSink sink(output.fd());
    spliced = splice_conversion(reader, sink, startup, &rest);
    check.bytes = sink.passed();
  }
  if (spliced == CONVERT_ERR_READ) {
    say(err, "Error reading file ", template_name, "\n");
    return EXIT_FAILED;
  }
  if (spliced == CONVERT_ERR_TEMPLATE) {
    say(err, "\n", template_name, " doesn't appear to be a valid oemconfig!\n");
    return EXIT_FAILED;
  }
  // Closed before the output takes its name: the output may be the template
  // itself, and Windows does not replace a file that is open.
  templ.close();
  if (spliced == CONVERT_ERR_WRITE || output.commit(output_reads_back, &check) != 0) {
    say(err, "Error writing output file ", output_name, "\n");
    return EXIT_FAILED;
  }
  *rest_well_formed = rest.well_formed();
  return 0;
}

// The end of a template that is not whole Intel HEX (template_rest.h), told
// once the output is in place, as the run's last words on `err`: the output
// ends the same way, and the user is to check it. Not told when the progress
// on `out` has failed, which fails the run.
void warn_of_a_cut_end(const char* template_name, std::FILE* out, std::FILE* err) {
  if (std::fflush(out) != 0 || std::ferror(out) != 0) return;
  say(err, "\nWarning: the end of ", template_name,
      " is not well-formed Intel HEX; it may be cut short. The new file ends the same way: "
      "check it before flashing.\n\n");
}

}  // namespace

int run_corvane(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (answered_alone(argc, argv, out)) return EXIT_OK;
  print_banner(out);
  if (argc != 4) return usage(argc, argv, out);
  const char* bitmap_name = argv[1];
  const char* template_name = argv[2];
  const char* output_name = argv[3];

  say(out, "Reading input file \"", bitmap_name, "\"\n");
  DecodedImage image;
  InputGuard bitmap = {{}, "Error: ", " is the input bitmap itself; not overwriting it.\n"};
  if (load_input_bitmap(bitmap_name, err, &image, &bitmap.input) != 0) return EXIT_FAILED;
  OpenFile templ(template_name);
  if (templ.fd < 0) {
    say(err, "Error opening file ", template_name, "\n");
    return EXIT_FAILED;
  }
  Conversion conversion;
  if (encode(image, out, err, &conversion) != 0) return EXIT_FAILED;
  image.pixels.reset();
  OutputFile output;
  if (open_output(output, output_name, bitmap, out, err) != 0) return EXIT_FAILED;
  bool rest_well_formed = true;
  if (splice_into_output(templ, template_name, conversion.image, output, output_name, err,
                         &rest_well_formed) != 0) {
    return EXIT_FAILED;
  }
  if (!rest_well_formed) warn_of_a_cut_end(template_name, out, err);
  return EXIT_OK;
}
