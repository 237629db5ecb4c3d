// SPDX-License-Identifier: MIT
// The placement's words, its scale and the shrink it allows (fit/place.h):
// no pixels, so that corvane-fit's decoder, which links nothing else of
// src/fit, plans its shrinking by the same rule as placing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fit/place.h"

int parse_fit_mode(const char* text, FitMode* mode) {
  static const FitMode modes[] = {FitMode::COVER, FitMode::CONTAIN, FitMode::STRETCH, FitMode::NONE};
  for (FitMode m : modes) {
    // Comparing with fit_mode_name keeps the words accepted and the words printed the same.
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

void mode_scales(int32_t width, int32_t height, const Placement& placement, double* sx,
                 double* sy) {
  // The sides must be at least 1. A 1600 x 600 picture on an 800 x 600 screen has fx = 0.5 and fy
  // = 1: cover takes 1, contain 0.5, and stretch 0.5 across and 1 down.
  const double fx = static_cast<double>(placement.width) / width;
  const double fy = static_cast<double>(placement.height) / height;
  *sx = *sy = 1;  // none
  if (placement.mode == FitMode::COVER) {
    *sx = *sy = std::max(fx, fy);
  } else if (placement.mode == FitMode::CONTAIN) {
    *sx = *sy = std::min(fx, fy);
  } else if (placement.mode == FitMode::STRETCH) {
    *sx = fx;
    *sy = fy;
  }
}

double placement_scale(int32_t width, int32_t height, const Placement& placement) {
  // Returns before mode_scales would divide by an empty side.
  if (width < 1 || height < 1) return 1;
  double sx, sy;
  mode_scales(width, height, placement, &sx, &sy);
  return std::max(sx, sy) * placement.zoom;
}

double largest_shrink(int32_t width, int32_t height, const Placement& placement) {
  if (width < 1 || height < 1 || placement.mode == FitMode::NONE) return 1;
  const double s = placement_scale(width, height, placement);
  // At 3200 x 2400 on 800 x 600, cover has scale 0.25 and allows a shrink of 4. Zoom 2 doubles the
  // scale and leaves 2.
  return s >= 1 ? 1 : 1 / s;
}

int32_t decoder_shrink(double largest) {
  // Tried from the largest down, so 5.3 gives 4.
  for (int32_t s : {8, 4, 2}) {
    if (s <= largest) return s;
  }
  return 1;
}

int32_t whole_shrink(double largest, int32_t decoded) {
  // Rounding down keeps the product of both shrinks within largest: 25 after a decoder's 8 is
  // 3.125, so 3, and 24 in all.
  return std::max(1, static_cast<int32_t>(largest / decoded));
}

namespace {

// A decimal number of digits with at most one point among them, at least
// one digit; 0 with its value, or -1.
int parse_decimal(const char* text, size_t length, double* value) {
  // The limit of 32 characters leaves room for the terminator in copy.
  if (length == 0 || length > 32) return -1;
  int digits = 0, points = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '.') {
      ++points;
    } else if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else {
      // Signs and exponents end here, so a parsed value is never negative.
      return -1;
    }
  }
  if (digits == 0 || points > 1) return -1;
  char copy[33];
  // The number may end at a comma inside a longer text, so strtod gets a terminated copy.
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  *value = std::strtod(copy, nullptr);
  return 0;
}

}  // namespace

int parse_zoom(const char* text, double* zoom) {
  double v;
  if (parse_decimal(text, std::strlen(text), &v) != 0 || v < MIN_ZOOM || v > MAX_ZOOM) return -1;
  *zoom = v;
  return 0;
}

int parse_position(const char* text, double* x, double* y) {
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return -1;
  double vx, vy;
  // Only the upper bound needs a check, as parse_decimal accepts no sign. A second comma fails as
  // a character of Y.
  if (parse_decimal(text, static_cast<size_t>(comma - text), &vx) != 0 ||
      parse_decimal(comma + 1, std::strlen(comma + 1), &vy) != 0 || vx > 1 || vy > 1) {
    return -1;
  }
  *x = vx;
  *y = vy;
  return 0;
}
