// SPDX-License-Identifier: MIT
// The whole of corvane-fit, run_corvane_fit, on a bitmap from the input,
// written to a file in a folder of this process under TMPDIR (or /tmp),
// removed at exit, beside an output file that is there before every run.
//
// Beyond what the sanitizers catch: the exit status is 0 or 1; a failure
// prints one line and leaves the old output byte for byte as it was; a
// success replaces it with a 24-bit BMP of the screen's size that the
// converter accepts: it loads, and its coding fits the startup image without
// the 0xCD rule. No other file is ever left in the folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/byte_source.h"
#include "bitmap/bitmap.h"
#include "bitmap/byte_stream.h"
#include "cli/common.h"
#include "program_run.h"
#include "screen/startup_image.h"

namespace {

using program_run::entries;
using program_run::fault;
using program_run::write_whole;

const std::string OLD_OUTPUT = "the picture that was there before\n";

std::string input_path, output_path;

std::string read_whole(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The input's declared size, when its headers load.
bool input_size(int32_t* width, int32_t* height, DecodedImage* image) {
  int fd = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool loaded;
  {
    ByteSource source(fd);
    ByteStream stream(source);
    loaded = load_bitmap(stream, image) == 0;
  }
  close(fd);
  if (loaded) {
    *width = image->width;
    *height = image->height;
  }
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_run::start("fuzz_fit");
  input_path = program_run::folder->file("in.bmp");
  output_path = program_run::folder->file("out.bmp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_whole(input_path, data, size);
  write_whole(output_path, OLD_OUTPUT);
  const std::set<std::string> before = entries();

  const char* argv[] = {"corvane-fit", input_path.c_str(), output_path.c_str()};
  std::string message;
  const int status = program_run::run(run_corvane_fit, 3, argv, &message);

  const std::string output = read_whole(output_path);
  if (status == EXIT_OK) {
    if (!message.empty()) fault("a success printed \"" + message + "\"");
    DecodedImage in, out;
    int32_t width = 0, height = 0, out_width = 0, out_height = 0;
    if (!input_size(&width, &height, &in)) fault("a success from an input that does not load");
    const std::string saved = input_path;
    input_path = output_path;
    const bool loaded = input_size(&out_width, &out_height, &out);
    input_path = saved;
    if (!loaded) fault("the output does not load");
    if (out_width != SCREEN_WIDTH || out_height != SCREEN_HEIGHT) {
      fault("the output is not of the screen's size");
    }
    Block<uint16_t> words =
        allocate_zeroed<uint16_t>(2 * static_cast<size_t>(out_width) * static_cast<size_t>(out_height));
    if (!words) fault("no memory for the coding");
    const EncodeResult encoded = encode_startup_image(out, words.get());
    if (encoded.colors_changed) fault("the output needs the 0xCD rule");
    if (!startup_image_fits(encoded.count)) fault("the output does not fit");
  } else if (status == EXIT_FAILED) {
    if (message.empty() || message.find('\n') != message.size() - 1)
      fault("a failure printed \"" + message + "\"");
    if (output != OLD_OUTPUT) fault("a failure (" + message + ") changed the old output");
  } else {
    fault("exit status " + std::to_string(status));
  }
  if (entries() != before) fault("a file was left beside the output");
  return 0;
}
