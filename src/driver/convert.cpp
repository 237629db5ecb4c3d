#include "driver/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bitmap/bitmap.h"
#include "driver/output_file.h"
#include "hexfile/byte_sink.h"
#include "hexfile/splice.h"
#include "hexfile/template_reader.h"
#include "screen/startup_image.h"

namespace {

constexpr int32_t REQUIRED_WIDTH = 800;
constexpr int32_t REQUIRED_HEIGHT = 600;
constexpr const char* BANNER_AUTHOR = "Written by the Corvane contributors.\n";

// Messages are written in pieces, so that a name holding '%' is printed as
// it was given, never read as a format.
void say(std::FILE* stream, const char* text) { std::fputs(text, stream); }
void say(std::FILE* stream, const char* before, const char* name, const char* after) {
  std::fputs(before, stream);
  std::fputs(name, stream);
  std::fputs(after, stream);
}

void print_banner(std::FILE* out) {
  say(out, "\nCorvane: A utility to change the startup screen on the X1\n");
  say(out, "v0.2, June 03, 2004.\n");
  say(out, BANNER_AUTHOR);
  say(out, "", CORVANE_HOMEPAGE, "\n");
  say(out, "\nUPDATE FIRMWARE AT YOUR OWN RISK. NO WARRANTY IS GIVEN, EXPRESS OR IMPLIED.\n\n");
}

// Opens a file for reading; a folder counts as a file that cannot be opened.
int open_for_reading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Owns an open file descriptor.
struct OpenFile {
  int fd;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

int run_corvane(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  print_banner(out);
  if (argc != 4) {
    say(out, "Usage: ", argc > 0 && argv[0] != nullptr ? argv[0] : "",
        " <infile.bmp> <x1oemconfig.he_> <out.he_>\n");
    return EXIT_USAGE;
  }
  const char* bitmap_name = argv[1];
  const char* template_name = argv[2];
  const char* output_name = argv[3];

  say(out, "Reading input file \"", bitmap_name, "\"\n");
  DecodedImage image;
  {
    OpenFile bitmap(open_for_reading(bitmap_name));
    if (bitmap.fd < 0) {
      say(err, "Error opening file ", bitmap_name, "\n");
      return EXIT_FAILED;
    }
    ByteStream stream(bitmap.fd);
    if (load_bitmap(stream, &image) != 0) {
      say(err, "Error reading BMP. Try 24bit, uncompressed format.\n");
      return EXIT_FAILED;
    }
  }  // the bitmap is closed before the size test
  if (image.width != REQUIRED_WIDTH || image.height != REQUIRED_HEIGHT) {
    say(err, "Error: Must use an 800x600 BMP!\n");
    return EXIT_FAILED;
  }

  OpenFile templ(open_for_reading(template_name));
  if (templ.fd < 0) {
    say(err, "Error opening file ", template_name, "\n");
    return EXIT_FAILED;
  }
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  Block<uint16_t> words = allocate_zeroed<uint16_t>(2 * pixels);
  if (!words) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  say(out, "Performing conversion ...");
  const EncodeResult encoded = encode_startup_image(image, words.get());
  say(out, " Done!\n");
  if (encoded.colors_changed) {
    say(err, "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n");
  }
  if (!startup_image_fits(encoded.count)) {
    say(err, "\nError: Encoded image is too large. Try a simpler image.\n");
    return EXIT_FAILED;
  }

  say(out, "Writing output file \"", output_name, "\"\n");
  OutputFile output;
  if (output.open(output_name) != 0) {
    say(err, "Error opening output file ", output_name, "\n");
    return EXIT_FAILED;
  }
  StartupImage startup;
  if (build_startup_image(image.width, image.height, words.get(), encoded.count, &startup) != 0) {
    say(err, "Out of mem!\n");
    return EXIT_FAILED;
  }
  int spliced;
  bool written;
  {
    TemplateReader reader(templ.fd);
    ByteSink sink(output.fd());
    spliced = splice_template(reader, sink, startup);
    written = sink.flush();
  }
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
