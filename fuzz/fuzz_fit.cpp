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
#include <dirent.h>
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
#include "screen/startup_image.h"

namespace {

const std::string OLD_OUTPUT = "the picture that was there before\n";

std::string folder, input_path, output_path;
std::FILE* null_out = nullptr;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_fit: %s\n", what.c_str());
  __builtin_trap();
}

std::set<std::string> entries() {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

void remove_folder() {
  for (const std::string& name : entries()) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

void write_whole(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fault("cannot create " + path);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) fault("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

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
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/corvane-fuzz-fit-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fault("cannot make a folder from " + pattern);
  folder = pattern;
  input_path = folder + "/in.bmp";
  output_path = folder + "/out.bmp";
  null_out = std::fopen("/dev/null", "w");
  if (null_out == nullptr) fault("cannot open /dev/null");
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_whole(input_path, data, size);
  write_whole(output_path, reinterpret_cast<const uint8_t*>(OLD_OUTPUT.data()), OLD_OUTPUT.size());
  const std::set<std::string> before = entries();

  char* err_text = nullptr;
  size_t err_size = 0;
  std::FILE* err = open_memstream(&err_text, &err_size);
  if (err == nullptr) fault("cannot open a memory stream");
  const char* argv[] = {"corvane-fit", input_path.c_str(), output_path.c_str()};
  const int status = run_corvane_fit(3, argv, null_out, err);
  std::fclose(err);
  const std::string message(err_text, err_size);
  std::free(err_text);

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
