// SPDX-License-Identifier: MIT
// Test pictures for the fitter, built in code from a seed. The generator is
// written out here, not taken from the standard library's distributions, so
// a seed gives the same picture with any standard library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap.h"

namespace pictures {

constexpr int32_t WIDTH = 800;
constexpr int32_t HEIGHT = 600;

// xorshift64*: small, fast and fully specified.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

inline uint8_t clamp_byte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

inline DecodedImage blank(int32_t width = WIDTH, int32_t height = HEIGHT) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixels = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(width) * height);
  return image;
}

inline uint8_t* at(DecodedImage& image, int32_t r, int32_t c) {
  return image.pixels.get() + 3 * (static_cast<size_t>(r) * image.width + c);
}

inline void set(DecodedImage& image, int32_t r, int32_t c, double red, double green, double blue) {
  uint8_t* p = at(image, r, c);
  p[0] = clamp_byte(blue);
  p[1] = clamp_byte(green);
  p[2] = clamp_byte(red);
}

// The picture's pixel bytes, blue, green, red, the top row first.
inline std::vector<uint8_t> bytes_of(const DecodedImage& image) {
  const size_t n = 3 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  return std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + n);
}

inline DecodedImage copy(const DecodedImage& image) {
  DecodedImage c = blank(image.width, image.height);
  std::copy(image.pixels.get(), image.pixels.get() + 3 * static_cast<size_t>(image.width) * image.height,
            c.pixels.get());
  return c;
}

// Flat blocks of pure red, pure blue, a green and a grey, placed without
// symmetry, with random bits below what RGB565 keeps: it fits as it is.
inline DecodedImage flat_blocks(uint64_t seed) {
  Rng rng(seed);
  DecodedImage image = blank();
  for (int32_t r = 0; r < HEIGHT; ++r) {
    for (int32_t c = 0; c < WIDTH; ++c) {
      uint8_t red = 0x40, green = 0x80, blue = 0x40;                           // grey-green ground
      if (r < 200 && c < 300) red = 0xF8, green = 0, blue = 0;                 // red
      else if (r >= 350 && c >= 500) red = 0, green = 0, blue = 0xF8;          // blue
      else if (r >= 100 && r < 450 && c >= 380 && c < 460) red = 0x20, green = 0xE0, blue = 0x10;
      uint8_t* p = at(image, r, c);
      p[0] = static_cast<uint8_t>(blue | rng.below(8));
      p[1] = static_cast<uint8_t>(green | rng.below(4));
      p[2] = static_cast<uint8_t>(red | rng.below(8));
    }
  }
  return image;
}

// A photograph stand-in: a smooth two-way colour gradient with noise of
// the given amplitude on each channel.
inline DecodedImage photo(uint64_t seed, int noise) {
  Rng rng(seed);
  DecodedImage image = blank();
  for (int32_t r = 0; r < HEIGHT; ++r) {
    for (int32_t c = 0; c < WIDTH; ++c) {
      const double x = c / double(WIDTH), y = r / double(HEIGHT);
      const double red = 40 + 180 * x + 20 * std::sin(6 * y);
      const double green = 60 + 120 * y + 40 * x * y;
      const double blue = 200 - 150 * x * (1 - y);
      set(image, r, c, red + rng.below(2 * noise + 1) - noise, green + rng.below(2 * noise + 1) - noise,
          blue + rng.below(2 * noise + 1) - noise);
    }
  }
  return image;
}

// Antialiased shapes: filled discs and thick lines in several colours on a
// light ground, each edge pixel blended by its coverage (4 x 4 samples).
inline DecodedImage shapes(uint64_t seed) {
  struct Shape {
    bool disc;
    double x0, y0, x1, y1, radius;
    double colour[3];
    double left, top, right, bottom;  // bounds, to skip the shape quickly
  };
  Rng rng(seed);
  std::vector<Shape> list;
  for (int i = 0; i < 48; ++i) {
    Shape s{};
    s.disc = i % 3 == 0;
    s.x0 = rng.below(WIDTH);
    s.y0 = rng.below(HEIGHT);
    s.x1 = rng.below(WIDTH);
    s.y1 = rng.below(HEIGHT);
    s.radius = s.disc ? 30 + rng.below(90) : 2 + rng.below(6);
    for (double& v : s.colour) v = rng.below(256);
    const double x_end = s.disc ? s.x0 : s.x1, y_end = s.disc ? s.y0 : s.y1;
    s.left = std::min(s.x0, x_end) - s.radius;
    s.right = std::max(s.x0, x_end) + s.radius;
    s.top = std::min(s.y0, y_end) - s.radius;
    s.bottom = std::max(s.y0, y_end) + s.radius;
    list.push_back(s);
  }
  auto inside = [](const Shape& s, double x, double y) {
    if (x < s.left || x > s.right || y < s.top || y > s.bottom) return false;
    if (s.disc) return (x - s.x0) * (x - s.x0) + (y - s.y0) * (y - s.y0) <= s.radius * s.radius;
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    double t = ((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy + 1e-9);
    t = std::clamp(t, 0.0, 1.0);
    const double px = s.x0 + t * dx - x, py = s.y0 + t * dy - y;
    return px * px + py * py <= s.radius * s.radius;
  };
  DecodedImage image = blank();
  for (int32_t r = 0; r < HEIGHT; ++r) {
    for (int32_t c = 0; c < WIDTH; ++c) {
      double sum[3] = {0, 0, 0};
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double x = c + (sx + 0.5) / 4, y = r + (sy + 0.5) / 4;
          double colour[3] = {236, 232, 220};
          for (const Shape& s : list) {
            if (inside(s, x, y)) std::copy(s.colour, s.colour + 3, colour);
          }
          for (int k = 0; k < 3; ++k) sum[k] += colour[k];
        }
      }
      set(image, r, c, sum[0] / 16, sum[1] / 16, sum[2] / 16);
    }
  }
  return image;
}

// Every byte random.
inline DecodedImage noise(uint64_t seed) {
  Rng rng(seed);
  DecodedImage image = blank();
  for (size_t i = 0; i < 3 * static_cast<size_t>(WIDTH) * HEIGHT; ++i) {
    image.pixels[i] = static_cast<uint8_t>(rng.next() >> 24);
  }
  return image;
}

}  // namespace pictures
