// SPDX-License-Identifier: MIT
// Inputs and checks shared by the robustness tests: 800 x 600 bitmaps of
// every header form and depth, templates, and a record of what a folder held.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/hex_builder.h"
#include "support/process.h"

// Whether the tests run under the sanitizers, whose allocator and reserved
// shadow memory no limit or fault from outside the process reaches.
#ifdef CORVANE_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

namespace robust {

inline const std::string READ_ERROR = "Error reading BMP. Try 24bit, uncompressed format.\n";
inline const std::string SIZE_ERROR = "Error: Must use an 800x600 BMP!\n";

// A run of the binary that is ended, and so fails its test, when it takes
// longer than this: a hang guard for a sanitizer build, not a speed target.
constexpr const char* HANG_GUARD_SECONDS = "120";

inline ProcessResult run_guarded(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/timeout", "-s", "KILL", HANG_GUARD_SECONDS});
  return run_process(args);
}

// A header form and a depth of a valid 800 x 600 bitmap.
struct Form {
  uint32_t header_size;  // 12 (core layout), 40, 64 or 124
  int depth;             // 1, 4, 8, 16 or 24
};

inline std::string form_name(const Form& f) {
  return "header" + std::to_string(f.header_size) + "_depth" + std::to_string(f.depth);
}

inline void PrintTo(const Form& f, std::ostream* os) { *os << form_name(f); }

inline std::vector<Form> all_forms() {
  std::vector<Form> forms;
  for (uint32_t header : {12u, 40u, 64u, 124u})
    for (int depth : {1, 4, 8, 16, 24}) forms.push_back({header, depth});
  return forms;
}

// 800 x 600 of the given form: a picture with no symmetry at 24 and 16 bits,
// scattered indices into a table of distinct colours below.
inline bmp_builder::Bmp bitmap_800x600(const Form& f) {
  bmp_builder::Bmp b;
  b.header_size = f.header_size;
  b.width = 800;
  b.height = 600;
  b.bit_count = static_cast<uint16_t>(f.depth);
  if (f.depth == 24) {
    b.pixel = bmp_builder::asymmetric_rgb;
  } else if (f.depth == 16) {
    b.pixel = bmp_builder::asymmetric_rgb555;
  } else {
    b.table = bmp_builder::distinct_table(size_t{1} << f.depth);
    b.pixel = bmp_builder::scattered(1u << f.depth);
  }
  return b;
}

// A 1-bit bitmap of two colours: flat shapes code to a few words a row,
// alternating columns to one literal a pixel (too large an image).
inline std::vector<uint8_t> two_colour_bitmap(int32_t width, int32_t height, bool alternating) {
  bmp_builder::Bmp b;
  b.width = width;
  b.height = height;
  b.bit_count = 1;
  b.table = {{0x60, 0x28, 0x10}, {0x20, 0xD0, 0xF8}};
  if (alternating) {
    b.pixel = [](int, int c) { return static_cast<uint32_t>(c & 1); };
  } else {
    b.pixel = [](int r, int c) { return static_cast<uint32_t>(r > 100 && r < 300 && c > 200 && c < 500); };
  }
  return bmp_builder::build(b);
}

// A template: two head records, an old image, the record that ends it, then
// `tail_records` records of firmware and the end-of-file record.
inline std::string firmware_template(int tail_records) {
  using hex_builder::record;
  std::vector<std::string> lines = {hex_builder::HEAD_1, hex_builder::HEAD_2};
  for (uint32_t a = 0; a < 64; a += 16) lines.push_back(record(a, 0, std::vector<uint8_t>(16, 0xCD)));
  lines.push_back(hex_builder::END);
  for (int i = 0; i < tail_records; ++i)
    lines.push_back(record(static_cast<uint32_t>(16 * i), 0, std::vector<uint8_t>(16, static_cast<uint8_t>(i))));
  lines.push_back(hex_builder::EOF_RECORD);
  return hex_builder::join(lines);
}

// What a file is: gone, or its bytes and the metadata a write or a
// replacement would change.
struct FileState {
  bool exists = false;
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
  int64_t mtime_ns = 0;

  bool operator==(const FileState&) const = default;
};

inline FileState file_state(const std::string& path) {
  FileState s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.inode = st.st_ino;
  s.mode = st.st_mode;
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) s.bytes = read_file(path);
  return s;
}

// Every name under `folder`, its subfolders' names included ("sub/x").
inline std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    names.push_back(e.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace robust
