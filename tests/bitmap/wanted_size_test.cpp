// SPDX-License-Identifier: MIT
// The loader told the size its caller needs: a bitmap of another size is
// read and checked all the same but keeps no pixels, so it fails exactly as
// it would have, and a picture beyond a bound is refused from its header.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "bitmap/bitmap.h"
#include "stream_source.h"
#include "support/bmp_builder.h"
#include "support/files.h"

namespace {

using bmp_builder::Bmp;

// What loading with another size wanted must give, from what the plain load
// gave: the same failure, or BMP_ERR_OTHER_SIZE for a sound bitmap. A plain
// load that found no memory for the whole picture says nothing of the file;
// through one row the same file may load (and be of the other size) or fail
// further on.
void expect_same_verdict(int plain, int wanted, const char* path) {
  if (plain == BMP_ERR_NOMEM_PIXELS) {
    EXPECT_NE(wanted, 0) << path;
    return;
  }
  EXPECT_EQ(wanted, plain == 0 ? BMP_ERR_OTHER_SIZE : plain) << path;
}

// The bitmaps of the BMP suite and a few built ones of each depth.
std::vector<std::pair<std::string, std::vector<uint8_t>>> bitmaps() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
  const std::string suite = std::string(CORVANE_TEST_DATA) + "/bmpsuite";
  for (const char* kind : {"g", "b", "q"}) {
    if (DIR* d = opendir((suite + "/" + kind).c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".bmp") continue;
        const std::string bytes = read_file(suite + "/" + kind + "/" + name);
        all.push_back({std::string(kind) + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
      }
      closedir(d);
    }
  }
  for (uint16_t depth : {1, 4, 8, 16, 24}) {
    Bmp b;
    b.width = 7;
    b.height = depth == 8 ? -5 : 5;
    b.bit_count = depth;
    if (depth == 16) b.pixel = bmp_builder::asymmetric_rgb555;
    if (depth < 16) {
      b.table = bmp_builder::distinct_table(size_t{1} << depth);
      b.pixel = bmp_builder::scattered(1u << depth);
    }
    all.push_back({"built, depth " + std::to_string(depth), bmp_builder::build(b)});
  }
  return all;
}

// Loads `bytes` through a pipe, where the reader cannot know the length and
// must read the rows to find a file cut short.
int load_from_pipe(const std::vector<uint8_t>& bytes, const BitmapWanted& wanted, DecodedImage* image) {
  int fds[2];
  if (pipe(fds) != 0) return -999;
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fds[1]);
  int status;
  {
    ByteSource source(fds[0]);
    ByteStream stream(source);
    status = done == bytes.size() ? load_bitmap(stream, image, wanted) : -998;
  }
  close(fds[0]);
  return status;
}

// Every cut in the headers, then a cut every 199 bytes, and the whole file.
size_t next_cut(size_t cut, size_t size) {
  if (cut < 140) return cut + 1;
  if (cut < size && cut + 199 > size) return size;
  return cut + 199;
}

TEST(WantedSize, AnotherSizeFailsAsItWouldHaveAndKeepsNoPixels) {
  for (const auto& [name, whole] : bitmaps()) {
    if (whole.size() > 900 * 1024) continue;  // beyond what the pipe holds at once
    DecodedImage plain;
    StreamSource whole_src(whole, Path::Memory);
    load_bitmap(whole_src.stream(), &plain);
    // Every cut in the headers, and some in the table and the rows.
    for (size_t cut = 0; cut <= whole.size(); cut = next_cut(cut, whole.size())) {
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      SCOPED_TRACE(name + ", cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()));
      DecodedImage reference;
      StreamSource src(bytes, Path::Memory);
      const int status = load_bitmap(src.stream(), &reference);
      BitmapWanted other;
      other.width = (reference.width > 0 ? reference.width : plain.width) + 1;
      other.height = 3;
      // A file and a pipe (slower to set up) at fewer cuts.
      const bool all_paths = cut % 5 == 0 || cut == whole.size();
      for (Path path : BOTH_PATHS) {
        if (path == Path::File && !all_paths) continue;
        StreamSource again(bytes, path);
        Sentinel s;
        expect_same_verdict(status, load_bitmap(again.stream(), &s.image, other), path_name(path));
        s.expect_untouched();
      }
      if (status == 0) {
        // The size wanted is the bitmap's own: the same pixels as ever.
        BitmapWanted own;
        own.width = reference.width;
        own.height = reference.height;
        StreamSource same(bytes, Path::Memory);
        DecodedImage kept;
        ASSERT_EQ(load_bitmap(same.stream(), &kept, own), 0);
        EXPECT_EQ(image_bytes(kept), image_bytes(reference));
      }
      if (!all_paths) continue;
      DecodedImage piped_reference;
      const int piped_status = load_from_pipe(bytes, BitmapWanted{}, &piped_reference);
      Sentinel piped;
      expect_same_verdict(piped_status, load_from_pipe(bytes, other, &piped.image), "pipe");
      piped.expect_untouched();
    }
  }
}

TEST(WantedSize, BeyondTheBoundsIsRefusedFromTheHeader) {
  // Headers alone: any attempt to read a row would fail with BMP_ERR_READ.
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    int64_t max_pixels;
    int32_t max_side;
    int status;
  } cases[] = {
      {"exactly the most pixels", 10000, 10000, 100000000, 65535, BMP_ERR_READ},
      {"one row more", 10000, 10001, 100000000, 65535, BMP_ERR_TOO_LARGE},
      {"the longest side", 65535, 1, 100000000, 65535, BMP_ERR_READ},
      {"one column more", 65536, 1, 100000000, 65535, BMP_ERR_TOO_LARGE},
      {"top-down, one row more than the side", 1, -65536, 100000000, 65535, BMP_ERR_TOO_LARGE},
      {"40000 x 50000", 40000, 50000, 100000000, 65535, BMP_ERR_TOO_LARGE},
      {"no bounds", 40000, 50000, 0, 0, BMP_ERR_READ},
  };
  for (const Case& c : cases) {
    for (Path path : BOTH_PATHS) {
      SCOPED_TRACE(std::string(c.name) + ", " + path_name(path));
      Bmp b;
      b.width = c.width;
      b.height = c.height;
      b.bit_count = 1;
      b.table = bmp_builder::distinct_table(2);
      b.pixel = nullptr;
      StreamSource src(bmp_builder::build(b), path);
      BitmapWanted bounds;
      bounds.max_pixels = c.max_pixels;
      bounds.max_side = c.max_side;
      BitmapSize declared;
      Sentinel s;
      EXPECT_EQ(load_bitmap(src.stream(), &s.image, bounds, &declared), c.status);
      s.expect_untouched();
      EXPECT_EQ(declared.width, c.width);
      EXPECT_EQ(declared.height, c.height < 0 ? -c.height : c.height);
    }
  }
}

}  // namespace
