// SPDX-License-Identifier: MIT
// Bytes offered to the reader through either of ByteStream's two paths: a
// memory block, or a real file descriptor over a temporary file. The two
// paths are different code (the fd one buffers, refills and seeks with
// pread), so the main tests run over both.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "bitmap/bitmap.h"
#include "support/bmp_builder.h"
#include "support/files.h"

enum class Path { Memory, File };

inline const char* path_name(Path p) { return p == Path::Memory ? "memory" : "fd"; }

constexpr Path BOTH_PATHS[] = {Path::Memory, Path::File};

class StreamSource {
 public:
  StreamSource(std::vector<uint8_t> bytes, Path path) : bytes_(std::move(bytes)) {
    if (path == Path::Memory) {
      stream_ = std::make_unique<ByteStream>(bytes_.data(), bytes_.size());
      return;
    }
    file_ = std::make_unique<TempFile>(std::string(bytes_.begin(), bytes_.end()));
    if (file_->fd() < 0) {
      ADD_FAILURE() << "cannot make a temporary file";
      std::abort();
    }
    source_ = std::make_unique<ByteSource>(file_->fd());
    stream_ = std::make_unique<ByteStream>(*source_);
  }
  ~StreamSource() { stream_.reset(); }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  ByteStream& stream() { return *stream_; }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<TempFile> file_;
  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<ByteStream> stream_;
};

// A DecodedImage that no successful or failed load could produce, to prove
// that a failed load left its destination untouched.
struct Sentinel {
  static constexpr int32_t WIDTH = -77;
  static constexpr int32_t HEIGHT = -88;
  static constexpr uint8_t FILL = 0xA5;

  DecodedImage image;
  uint8_t* buffer = nullptr;

  Sentinel() {
    image.width = WIDTH;
    image.height = HEIGHT;
    image.pixels = allocate_zeroed<uint8_t>(4);
    buffer = image.pixels.get();
    for (int i = 0; i < 4; ++i) buffer[i] = FILL;
  }

  // Non-fatal checks that nothing of the image changed.
  void expect_untouched() const {
    EXPECT_EQ(image.width, WIDTH);
    EXPECT_EQ(image.height, HEIGHT);
    ASSERT_EQ(image.pixels.get(), buffer);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], FILL);
  }
};

inline std::vector<uint8_t> image_bytes(const DecodedImage& image) {
  if (image.width <= 0 || image.height <= 0 || !image.pixels) return {};
  const uint8_t* p = image.pixels.get();
  return std::vector<uint8_t>(p, p + size_t{3} * image.width * image.height);
}

// Loads from `src`, which must give `status`. A failure must leave its
// destination untouched (checked against a Sentinel) and returns false; a
// success returns true with the image in *image, to be checked further.
inline bool load_expecting(StreamSource& src, int status, DecodedImage* image) {
  Sentinel s;
  const int got = load_bitmap(src.stream(), &s.image);
  EXPECT_EQ(got, status);
  if (got != status) return false;
  if (status != 0) {
    s.expect_untouched();
    return false;
  }
  *image = std::move(s.image);
  return true;
}

// Loads the file the builder makes of `b` and expects the builder's own
// reading of its pixels, at its width and row count.
inline void expect_loads_as_built(const bmp_builder::Bmp& b, Path path) {
  StreamSource src(bmp_builder::build(b), path);
  DecodedImage img;
  ASSERT_EQ(load_bitmap(src.stream(), &img), 0);
  EXPECT_EQ(img.width, b.width);
  EXPECT_EQ(img.height, b.height < 0 ? -b.height : b.height);
  EXPECT_EQ(image_bytes(img), bmp_builder::expected_pixels(b));
}
