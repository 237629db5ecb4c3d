// SPDX-License-Identifier: MIT
// The native side of the web benchmark (bench/web/compare): the same entry
// points as the page's WebAssembly (web/corvane_web.h), timed in-process on
// the same inputs as bench/web/web_bench.js.
//
//   corvane_web_bench <picture.bmp> <firmware.he_> <photo.rgba> <runs>
// photo.rgba: 800 x 600 RGBA bytes. Prints one line a measurement:
//   <name> <best ms> <median ms>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "web/corvane_web.h"

namespace {

std::vector<uint8_t> read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <typename Work>
int measure(const char* name, int runs, Work work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int status = work();
    const auto end = std::chrono::steady_clock::now();
    if (status != CW_OK) {
      std::fprintf(stderr, "%s: status %d\n", name, status);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s %.3f %.3f\n", name, ms.front(), ms[ms.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <picture.bmp> <firmware.he_> <photo.rgba> <runs>\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> bmp = read_file(argv[1]);
  const std::vector<uint8_t> firmware = read_file(argv[2]);
  const std::vector<uint8_t> photo = read_file(argv[3]);
  const int runs = std::max(1, std::atoi(argv[4]));
  if (bmp.empty() || firmware.empty() || photo.size() != 800u * 600u * 4u) {
    std::fprintf(stderr, "%s: cannot read the inputs\n", argv[0]);
    return 1;
  }
  int failed = measure("convert", runs, [&] {
    return cw_convert(bmp.data(), static_cast<uint32_t>(bmp.size()), firmware.data(),
                      static_cast<uint32_t>(firmware.size()));
  });
  failed |= measure("fit", std::max(1, runs / 4), [&] {
    return cw_fit(photo.data(), 800, 600, 3, 0, 0, 1, 0.5, 0.5, 0);  // placed as it is (none)
  });
  cw_release();
  return failed;
}
