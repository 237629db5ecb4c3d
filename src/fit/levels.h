// SPDX-License-Identifier: MIT
// The device's 8-bit levels of an RGB565 colour's fields, and the field
// whose level is nearest a mean: the one home of that rule, for the palette
// way (palette.cpp) and the optimal coder (row_coder.cpp).
//
// from_rgb565 widens a 5-bit field k to (k << 3) | (k >> 2) and a 6-bit one
// to (k << 2) | (k >> 4). Levels are integers, so a mean is equally near
// two of them only at their midpoint, a multiple of 1/2; there the smaller
// level is taken.
#pragma once

constexpr int level5(int k) { return (k << 3) | (k >> 2); }
constexpr int level6(int k) { return (k << 2) | (k >> 4); }

// The field of `bits` (5 or 6) whose level is nearest m (any real; below 0
// it is 0, above 255 the largest); ties take the smaller.
constexpr int nearest_field(double m, int bits) {
  const int max = (1 << bits) - 1;
  auto level = [bits](int k) { return bits == 5 ? level5(k) : level6(k); };
  auto distance = [&](int k) { return level(k) > m ? level(k) - m : m - level(k); };
  // The levels step by about 255 / max: start there, then walk to the
  // nearest (the distance falls, then rises, along the fields).
  double estimate = m * max / 255.0;
  int k = estimate <= 0 ? 0 : estimate >= max ? max : static_cast<int>(estimate);
  while (k < max && distance(k + 1) < distance(k)) ++k;
  while (k > 0 && distance(k - 1) <= distance(k)) --k;
  return k;
}
