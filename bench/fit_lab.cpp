// SPDX-License-Identifier: MIT
// The fitter's variants on one picture, for the picture benchmark
// (bench/fit_pictures): codes an 800 x 600 BMP with the optimal coder, plain or
// with feedback and its tuning given here, writes the fitted picture as a
// 24-bit BMP and prints one line of figures.
// Usage: corvane_fit_lab [--plain] [--path scalar|sse2|avx2|simd128] [--threads N] [--strength S] [--chroma C]
//                        [--radius R] [--limit L] <in.bmp> <out.bmp>
//        corvane_fit_lab --compare <a.bmp> <b.bmp>   prints "psnr P ssim S" of b against a
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bmp_writer.h"
#include "fit/fit.h"
#include "fit/optimal.h"

namespace {

// Appends the file's bytes to `bytes` in blocks of up to 64 KiB and does not clear it first, so
// load passes a fresh vector. An empty file gives true and adds nothing.
bool read_all(const char* name, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  // fread returns 0 both at the end of the file and on an error, so ferror tells them apart, and
  // it has to be asked before fclose ends the stream.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool load(const char* name, DecodedImage* image) {
  std::vector<uint8_t> bytes;
  if (!read_all(name, &bytes)) return false;
  ByteStream stream(bytes.data(), bytes.size());
  return load_bitmap(stream, image) == 0;
}

// The sizes are compared only once both files have loaded, since || stops at the first failure;
// the two measures run on pictures of equal width and height.
int compare(const char* a_name, const char* b_name) {
  DecodedImage a, b;
  if (!load(a_name, &a) || !load(b_name, &b) || a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "corvane_fit_lab: cannot compare %s with %s\n", a_name, b_name);
    return 1;
  }
  std::printf("psnr %.3f ssim %.4f\n", picture_psnr(a, b), picture_ssim(a, b));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) return compare(argv[2], argv[3]);
  OptimalOptions options;
  int i = 1;
  // The bound i + 1 < argc guarantees that argv[++i] exists in each branch that takes a value. A
  // last argument such as a lone "--threads" is therefore not read as an option and ends in the
  // usage message below.
  for (; i + 1 < argc && argv[i][0] == '-'; ++i) {
    const std::string a = argv[i];
    if (a == "--plain") {
      options.feedback = false;
    } else if (a == "--path") {
      const std::string path = argv[++i];
      const RowPath chosen = path == "scalar" ? RowPath::SCALAR
                             : path == "sse2" ? RowPath::SSE2
                             : path == "avx2" ? RowPath::AVX2
                                              : RowPath::SIMD128;
      // The path is forced before the fit starts; a refusal ends the run with status 2, so no
      // figures are printed for a path that was not asked for.
      if (!row_path_force(chosen)) {
        std::fprintf(stderr, "%s: no path %s here\n", argv[0], path.c_str());
        return 2;
      }
    } else if (a == "--threads") {
      options.threads = std::atoi(argv[++i]);
    } else if (a == "--strength") {
      options.tuning.strength = static_cast<float>(std::atof(argv[++i]));
      // Chroma follows the strength unless --chroma comes later: "--strength 0.5 --chroma 0.2"
      // gives 0.5 and 0.2, while the reverse order gives 0.5 for both.
      options.tuning.chroma_strength = options.tuning.strength;
    } else if (a == "--chroma") {
      options.tuning.chroma_strength = static_cast<float>(std::atof(argv[++i]));
    } else if (a == "--radius") {
      options.tuning.radius = std::atoi(argv[++i]);
    } else if (a == "--limit") {
      options.tuning.limit = static_cast<float>(std::atof(argv[++i]));
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  // The loop leaves i on the first argument that is not an option, so argv[i] is the input and
  // argv[i + 1] the output.
  if (argc - i != 2) {
    std::fprintf(stderr,
                 "usage: %s [--plain] [--path P] [--threads N] [--strength S] [--chroma C] [--radius R] [--limit L] "
                 "<in.bmp> <out.bmp>\n",
                 argv[0]);
    return 2;
  }
  DecodedImage image;
  if (!load(argv[i], &image)) {
    std::fprintf(stderr, "%s: cannot read %s as a bitmap\n", argv[0], argv[i]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  DecodedImage fitted;
  OptimalResult result;
  if (fit_optimal(image, options, &fitted, &result) != 0) {
    std::fprintf(stderr, "%s: out of memory\n", argv[0]);
    return 1;
  }
  // Only fit_optimal lies between the two clock readings; loading, writing and the quality figures
  // stay out of time_ms.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::string file;
  // The output is opened, and so truncated, only after bmp24_file has built the whole file in
  // memory. A failed build gives a null f and leaves an existing output as it was.
  std::FILE* f = bmp24_file(fitted, &file) == 0 ? std::fopen(argv[i + 1], "wb") : nullptr;
  // fclose is checked too, because buffered bytes may only reach the disk there and a full disk
  // may not show before.
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i + 1]);
    return 1;
  }
  std::printf("words %d lambda %.3f trials %d time_ms %.1f psnr %.3f ssim %.4f\n", result.words,
              result.lambda, result.trials, ms, picture_psnr(image, fitted),
              picture_ssim(image, fitted));
  return 0;
}
