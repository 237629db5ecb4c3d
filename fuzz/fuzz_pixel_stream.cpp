// SPDX-License-Identifier: MIT
// corvane-fit's side of its decoder's answer (picture/pixel_stream.h): the
// reader that trusts nothing a decoder sends.
//
// Input: one byte of options (bit 0: a raster picture, never sent larger
// than it is stored), one byte of the most bytes a read returns (0: all
// there is, as a pipe that holds everything), then the answer.
//
// Beyond what the sanitizers catch: the reader ends with a known status;
// a picture it returns lies within the bounds it was given; on any other
// status the sentinel image is untouched and the reason says something,
// a FAIL record's text without a control character; and a returned
// picture written again by the decoder's writer reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/pixel_stream.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_pixel_stream: %s\n", what);
  __builtin_trap();
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t step;
};

int64_t take(void* context, uint8_t* dst, size_t n) {
  auto* in = static_cast<Input*>(context);
  n = std::min(n, in->size - in->at);
  if (in->step > 0) n = std::min(n, in->step);
  std::memcpy(dst, in->data + in->at, n);
  in->at += n;
  return static_cast<int64_t>(n);
}

bool append(void* context, const uint8_t* data, size_t n) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  bytes->insert(bytes->end(), data, data + n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  StreamBounds bounds;
  bounds.max_side = 4096;
  bounds.max_stored_pixels = 1 << 22;
  bounds.max_sent_pixels = 1 << 16;
  bounds.sent_within_stored = (data[0] & 1) != 0;
  Input in = {data + 2, size - 2, 0, data[1]};
  RgbaImage image;
  image.width = -7;
  PictureInfo info;
  std::string reason;
  const int status = read_pixel_stream(take, &in, bounds, &image, &info, &reason);
  if (status == 0) {
    if (!image.pixels || image.width < 1 || image.height < 1 ||
        static_cast<int64_t>(image.width) * image.height > bounds.max_sent_pixels) {
      fault("a picture beyond the bounds");
    }
    if (info.width < 1 || info.height < 1 || info.width > bounds.max_side ||
        info.height > bounds.max_side || info.orientation < 1 || info.orientation > 8) {
      fault("a description beyond the bounds");
    }
    if (bounds.sent_within_stored && (image.width > info.width || image.height > info.height)) {
      fault("a raster picture sent larger than stored");
    }
    // Written again and read back: the same picture.
    std::vector<uint8_t> again;
    StreamWriter w(append, &again);
    w.info(info.width, info.height, info.orientation, image.width, image.height);
    w.rows(image.pixels.get(), image.height);
    w.done();
    Input second = {again.data(), again.size(), 0, 0};
    RgbaImage back;
    PictureInfo back_info;
    if (read_pixel_stream(take, &second, bounds, &back, &back_info, &reason) != 0 ||
        back.width != image.width || back.height != image.height ||
        std::memcmp(back.pixels.get(), image.pixels.get(),
                    4 * static_cast<size_t>(image.width) * image.height) != 0) {
      fault("a picture written again reads back otherwise");
    }
    return 0;
  }
  if (image.width != -7 || image.pixels) fault("a refused answer touched the picture");
  if (status == PICTURE_ERR_UNREADABLE || status == PICTURE_ERR_TOO_LARGE ||
      status == PICTURE_ERR_NOMEM) {
    for (char c : reason) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fault("a control character in a reason");
    }
    return 0;
  }
  if (status != PICTURE_ERR_STREAM_CUT && status != PICTURE_ERR_STREAM_MALFORMED && status != PICTURE_ERR_STREAM_NO_MEMORY) {
    fault("an unknown status");
  }
  if (reason.empty() && status != PICTURE_ERR_STREAM_NO_MEMORY) fault("a refusal without a reason");
  return 0;
}
