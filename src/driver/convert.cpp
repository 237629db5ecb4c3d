/*
 * Turns a bitmap and a template file into a new output file in one pass of fixed stages. The
 * picture is loaded and checked for size, encoded into words and tested against the size limit
 * before the output is opened. The startup image built from those words is then spliced into the
 * template's content as it streams from reader to sink. Each failing stage prints its own message
 * and ends the run, and only a final commit gives the output its name.
 */
#include "driver/convert.h"

#include "bitmap/bitmap.h"
#include "base/byte_sink.h"
#include "base/byte_source.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/print.h"
#include "hexfile/splice.h"
#include "hexfile/template_reader.h"
#include "screen/startup_image.h"

namespace {

constexpr int32_t REQUIRED_WIDTH = 800;
constexpr int32_t REQUIRED_HEIGHT = 600;
constexpr const char* BANNER_AUTHOR = "Written by the Corvane contributors.\n";

void print_banner(std::FILE* out) {
  say(out, "\nCorvane: A utility to change the startup screen on the X1\n");
  say(out, "v0.2, June 03, 2004.\n");
  say(out, BANNER_AUTHOR);
  say(out, "", CORVANE_HOMEPAGE, "\n");
  say(out, "\nUPDATE FIRMWARE AT YOUR OWN RISK. NO WARRANTY IS GIVEN, EXPRESS OR IMPLIED.\n\n");
}

}  // namespace

int load_input_bitmap(const char* name, std::FILE* err, DecodedImage* image) {
  {
    OpenFile bitmap(name);
    if (bitmap.fd < 0) {
      say(err, "Error opening file ", name, "\n");
      return EXIT_FAILED;
    }
    // The stream reads through bitmap's descriptor, so it must not outlive this block.
    ByteStream stream(bitmap.fd);
    if (load_bitmap(stream, image) != 0) {
      say(err, "Error reading BMP. Try 24bit, uncompressed format.\n");
      return EXIT_FAILED;
    }
  }  // the bitmap is closed before the size test
  if (image->width != REQUIRED_WIDTH || image->height != REQUIRED_HEIGHT) {
    say(err, "Error: Must use an 800x600 BMP!\n");
    return EXIT_FAILED;
  }
  return 0;
}

int open_output(OutputFile& output, const char* name, std::FILE* out, std::FILE* err) {
  say(out, "Writing output file \"", name, "\"\n");
  if (output.open(name) == 0) return 0;
  say(err, "Error opening output file ", name, "\n");
  return -1;
}

int run_corvane(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  print_banner(out);
  // The program name counts, so three file names make argc 4.
  if (argc != 4) {
    // An empty argument vector or a null argv[0] prints as an empty name.
    say(out, "Usage: ", argc > 0 && argv[0] != nullptr ? argv[0] : "",
        " <infile.bmp> <x1oemconfig.he_> <out.he_>\n");
    return EXIT_USAGE;
  }
  const char* bitmap_name = argv[1];
  const char* template_name = argv[2];
  const char* output_name = argv[3];

  say(out, "Reading input file \"", bitmap_name, "\"\n");
  DecodedImage image;
  if (load_input_bitmap(bitmap_name, err, &image) != 0) return EXIT_FAILED;

  OpenFile templ(template_name);
  if (templ.fd < 0) {
    say(err, "Error opening file ", template_name, "\n");
    return EXIT_FAILED;
  }
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  // Two words a pixel: 800 x 600 gives 480,000 pixels, so room for 960,000 words.
  Block<uint16_t> words = allocate_zeroed<uint16_t>(2 * pixels);
  if (!words) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  say(out, "Performing conversion ...");
  const EncodeResult encoded = encode_startup_image(image, words.get());
  say(out, " Done!\n");
  // Only a warning: the run goes on and can still return EXIT_OK.
  if (encoded.colors_changed) {
    say(err, "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n");
  }
  if (!startup_image_fits(encoded.count)) {
    say(err, "\nError: Encoded image is too large. Try a simpler image.\n");
    return EXIT_FAILED;
  }

  // Opened only now, so a bad bitmap, a template that won't open or an oversized image ends the
  // run before any output exists.
  OutputFile output;
  if (open_output(output, output_name, out, err) != 0) return EXIT_FAILED;
  StartupImage startup;
  if (build_startup_image(image.width, image.height, words.get(), encoded.count, &startup) != 0) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  int spliced;
  bool written;
  {
    ByteSource file(templ.fd);
    TemplateReader reader(file);
    ByteSink sink(output.fd());
    spliced = splice_template(reader, sink, startup);
    // Flushed while the sink still exists; the result is kept so that splice errors can be
    // reported first.
    written = sink.flush();
  }
  // Tested before `written`, so a template fault is named even when the flush failed too.
  if (spliced == SPLICE_READ_ERROR) {
    say(err, "Error reading file ", template_name, "\n");
    return EXIT_FAILED;
  }
  if (spliced == SPLICE_REJECTED) {
    say(err, "\n", template_name, " doesn't appear to be a valid oemconfig!\n");
    return EXIT_FAILED;
  }
  // The template has been read whole, so the output may now take its name.
  if (!written || output.commit() != 0) {
    say(err, "Error writing output file ", output_name, "\n");
    return EXIT_FAILED;
  }
  return EXIT_OK;
}
