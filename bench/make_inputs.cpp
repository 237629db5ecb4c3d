// SPDX-License-Identifier: MIT
// Writes the whole-process benchmark's inputs into a folder:
//   shapes.bmp    800 x 600, 24 bits, flat shapes (codes well within 64 KiB)
//   noise.bmp     800 x 600, 24 bits, every pixel a literal (too large)
//   template.he_  a template of ~265 KB (4,000 old image records)
// Usage: corvane_make_inputs <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "inputs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint8_t> shapes = bench::make_bmp24(bench::Picture::SHAPES);
  const std::vector<uint8_t> noise = bench::make_bmp24(bench::Picture::NOISE);
  const std::string templ = bench::make_template();
  if (!bench::write_file(folder + "/shapes.bmp", shapes.data(), shapes.size()) ||
      !bench::write_file(folder + "/noise.bmp", noise.data(), noise.size()) ||
      !bench::write_file(folder + "/template.he_", templ.data(), templ.size())) {
    std::fprintf(stderr, "%s: cannot write the inputs in %s\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
