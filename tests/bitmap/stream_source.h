// Bytes offered to the reader through either of ByteStream's two paths: a
// memory block, or a real file descriptor over a temporary file. The two
// paths are different code (the fd one buffers, refills and seeks with
// pread), so the main tests run over both.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"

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
    char name[] = "/tmp/corvane_bitmap_test_XXXXXX";
    int wfd = mkstemp(name);
    if (wfd < 0) {
      ADD_FAILURE() << "mkstemp failed";
      std::abort();
    }
    size_t done = 0;
    while (done < bytes_.size()) {
      ssize_t n = ::write(wfd, bytes_.data() + done, bytes_.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    ::close(wfd);
    fd_ = ::open(name, O_RDONLY);
    ::unlink(name);
    if (fd_ < 0) std::abort();
    stream_ = std::make_unique<ByteStream>(fd_);
  }
  ~StreamSource() {
    stream_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  ByteStream& stream() { return *stream_; }

 private:
  std::vector<uint8_t> bytes_;
  int fd_ = -1;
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
