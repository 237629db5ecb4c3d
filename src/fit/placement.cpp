// SPDX-License-Identifier: MIT
// The placement's words and the shrink it allows (fit/place.h): no pixels,
// so that corvane-fit's decoder, which links nothing else of src/fit, plans
// its shrinking by the same rule as placing.
#include <algorithm>
#include <cstring>

#include "fit/place.h"

int parse_fit_mode(const char* text, FitMode* mode) {
  static const FitMode modes[] = {FitMode::COVER, FitMode::CONTAIN, FitMode::STRETCH, FitMode::NONE};
  for (FitMode m : modes) {
    if (std::strcmp(text, fit_mode_name(m)) == 0) {
      *mode = m;
      return 0;
    }
  }
  return -1;
}

const char* fit_mode_name(FitMode mode) {
  switch (mode) {
    case FitMode::COVER: return "cover";
    case FitMode::CONTAIN: return "contain";
    case FitMode::STRETCH: return "stretch";
    case FitMode::NONE: return "none";
  }
  return "?";
}

double largest_shrink(int32_t width, int32_t height, const Placement& placement) {
  if (width < 1 || height < 1 || placement.mode == FitMode::NONE) return 1;
  const double sx = static_cast<double>(placement.width) / width;
  const double sy = static_cast<double>(placement.height) / height;
  const double s = placement.mode == FitMode::CONTAIN ? std::min(sx, sy) : std::max(sx, sy);
  return s >= 1 ? 1 : 1 / s;
}
