// SPDX-License-Identifier: MIT
// load_bitmap on arbitrary bytes, through both kinds of ByteStream.
//
// Beyond what the sanitizers catch, every input must give one of the
// reader's statuses; a failure must leave the destination untouched; a
// success must hand over width x height pixels of three bytes; and the bytes
// read from memory and from a file descriptor (a memfd, so the refill and
// seek code over a real descriptor runs) must give the same result.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap.h"

namespace {

constexpr int32_t UNTOUCHED = -77;  // sentinel width and height
// Pixel buffers above this are compared at their ends only: a header with
// planes 0 may declare a large buffer that is never touched, and comparing
// it whole would make the harness touch it.
constexpr size_t MAX_COMPARED_BYTES = size_t{64} << 20;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_load_bitmap: %s\n", what);
  __builtin_trap();
}

bool known_status(int status) {
  switch (status) {
    case 0: case BMP_ERR_READ: case BMP_ERR_SIGNATURE: case BMP_ERR_HEADER:
    case BMP_ERR_FORMAT: case BMP_ERR_NOMEM_TABLE: case BMP_ERR_NOMEM_PIXELS:
      return true;
    default:
      return false;
  }
}

size_t pixel_bytes(const DecodedImage& image) {
  return 3 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

int load(ByteStream& in, DecodedImage* image) {
  image->width = UNTOUCHED;
  image->height = UNTOUCHED;
  const int status = load_bitmap(in, image);
  if (!known_status(status)) fault("unknown status");
  if (status != 0) {
    if (image->width != UNTOUCHED || image->height != UNTOUCHED || image->pixels)
      fault("a failed load changed its destination");
    return status;
  }
  if (image->width < 1 || image->height < 1 || !image->pixels) fault("success without an image");
  // Both ends of the buffer must lie inside it (AddressSanitizer checks).
  const volatile uint8_t* p = image->pixels.get();
  (void)p[0];
  (void)p[pixel_bytes(*image) - 1];
  return status;
}

int memory_file() {
  static const int fd = memfd_create("fuzz_load_bitmap", MFD_CLOEXEC);
  return fd;
}

bool fill(int fd, const uint8_t* data, size_t size) {
  if (ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return lseek(fd, 0, SEEK_SET) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage from_memory;
  int status;
  {
    ByteStream in(data, size);
    status = load(in, &from_memory);
  }

  const int fd = memory_file();
  if (fd < 0 || !fill(fd, data, size)) fault("cannot set up the memfd");
  DecodedImage from_file;
  int file_status;
  {
    ByteSource file(fd);
    ByteStream in(file);
    file_status = load(in, &from_file);
  }
  if (file_status != status) fault("memory and file streams disagree on the status");
  if (status != 0) return 0;
  if (from_file.width != from_memory.width || from_file.height != from_memory.height)
    fault("memory and file streams disagree on the size");
  const size_t bytes = pixel_bytes(from_memory);
  const uint8_t* a = from_memory.pixels.get();
  const uint8_t* b = from_file.pixels.get();
  const bool same = bytes <= MAX_COMPARED_BYTES
                        ? std::memcmp(a, b, bytes) == 0
                        : a[0] == b[0] && a[bytes - 1] == b[bytes - 1];
  if (!same) fault("memory and file streams disagree on the pixels");
  return 0;
}
