// SPDX-License-Identifier: MIT
// The small pictures of every format that tests/support/make_pictures.py
// writes (Pillow and ImageMagick), made once a test program, and a few made
// here byte by byte.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/files.h"
#include "support/process.h"

namespace test_pictures {

// The folder holding the pictures; empty when they could not be made. A
// test program that reads them itself is told where libvips' module is.
inline const std::string& folder() {
#ifdef CORVANE_VIPS_MODULE
  static const bool module = (picture_use_module(CORVANE_VIPS_MODULE), true);
  (void)module;
#endif
  static TempDir dir;
  static const bool made =
      run_process({"/usr/bin/python3", CORVANE_MAKE_PICTURES, dir.path()}).status == 0;
  static const std::string empty;
  return made ? dir.path() : empty;
}

inline std::string path(const std::string& name) { return folder() + "/" + name; }

inline std::vector<uint8_t> file(const std::string& name) {
  const std::string bytes = read_file(path(name));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
  if (bytes.size() > length) bytes.resize(length);
  return bytes;
}

inline uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

inline void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, crc32(out.data() + from, out.size() - from));
}

// A PNG whose header declares width x height RGB pixels, followed by a
// stored (uncompressed) zlib block of one row and the end: a pixel flood in
// a few hundred bytes.
inline std::vector<uint8_t> png_header(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  const std::vector<uint8_t> idat = {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00};
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace test_pictures
