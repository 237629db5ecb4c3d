// SPDX-License-Identifier: MIT
// Times corvane-fit's input stage, in this process, on one file: reading
// and decoding (read_picture: shrink-on-load, orientation, colours) and
// placing on the 800 x 600 screen (place_picture), without the fitting.
//
//   corvane_input_stage <picture> [runs] [mode]
//
// Prints "<file> <stored size> <decoded size> median <ms> min <ms>" over the
// runs (default 20), mode as for --fit (default cover).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit/place.h"
#include "picture/picture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <picture> [runs] [mode]\n", argv[0]);
    return 2;
  }
  picture_use_module(CORVANE_VIPS_MODULE);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  Placement placement;
  if (argc > 3 && parse_fit_mode(argv[3], &placement.mode) != 0) {
    std::fprintf(stderr, "%s: no fit mode %s\n", argv[0], argv[3]);
    return 2;
  }
  std::vector<double> ms;
  PictureInfo info;
  int32_t decoded_width = 0, decoded_height = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(argv[1], O_RDONLY);
    RgbaImage picture;
    std::string reason;
    const int status = read_picture(fd, placement, &picture, &info, &reason);
    ::close(fd);
    DecodedImage screen;
    if (status != 0 || place_picture(picture, placement, &screen) != 0) {
      std::fprintf(stderr, "%s: %s: failed (%d): %s\n", argv[0], argv[1], status, reason.c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    decoded_width = picture.width;
    decoded_height = picture.height;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s %dx%d %s decoded %dx%d median %.1f ms min %.1f ms\n", argv[1], info.width,
              info.height, info.format, decoded_width, decoded_height, ms[ms.size() / 2], ms[0]);
  return 0;
}
