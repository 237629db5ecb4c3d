// SPDX-License-Identifier: MIT
// The decoder's GIF reader (picture/gif_stream.h) on arbitrary bytes, given
// to it in reads of one to 255 bytes (the first byte says how many).
//
// Beyond what the sanitizers catch: it ends with a known status; a failure
// gives a reason of one line; a picture it reads comes whole, each row of
// the canvas once, after the size; and nothing reaches the rows before the
// size. Canvases over 4 megapixels are refused by the plan, as the bounds
// refuse larger ones in corvane-fit, so that each run stays quick.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picture/gif_stream.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_gif_stream: %s\n", what);
  __builtin_trap();
}

struct Run {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t piece;
  bool planned = false;
  int32_t width = -1, height = -1;
  int64_t rows = 0;
};

int64_t read_piece(void* context, uint8_t* dst, size_t n) {
  Run* r = static_cast<Run*>(context);
  n = n < r->piece ? n : r->piece;
  if (n > r->size - r->at) n = r->size - r->at;
  std::memcpy(dst, r->data + r->at, n);
  r->at += n;
  return static_cast<int64_t>(n);
}

int plan(void* context, const VipsModuleHeader* header, VipsModulePlan* p) {
  Run* r = static_cast<Run*>(context);
  if (r->planned) fault("a second plan");
  r->planned = true;
  if (header->width < 0 || header->height < 0 || header->orientation != 1) fault("a header out of range");
  *p = VipsModulePlan{1, 1};
  return static_cast<int64_t>(header->width) * header->height > (4 << 20) ? -1 : 0;
}

int begin(void* context, int32_t width, int32_t height) {
  Run* r = static_cast<Run*>(context);
  if (!r->planned || r->width >= 0) fault("a size before the plan, or twice");
  r->width = width;
  r->height = height;
  return 0;
}

int rows(void* context, const uint8_t* pixels, int32_t count) {
  Run* r = static_cast<Run*>(context);
  if (r->width < 0) fault("rows before the size");
  if (count < 1 || r->rows + count > r->height) fault("more rows than the canvas has");
  volatile uint8_t touch = pixels[0] ^ pixels[4 * static_cast<size_t>(r->width) * count - 1];
  (void)touch;
  r->rows += count;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Run r{data + 1, size - 1, 0, static_cast<size_t>(data[0] == 0 ? 1 : data[0])};
  const VipsModuleCalls calls = {&r, read_piece, plan, begin, rows};
  char reason[128];
  std::memset(reason, 'x', sizeof reason);
  const int status = gif_stream_decode(&calls, reason, sizeof reason);
  if (status == 0) {
    if (r.width < 1 || r.height < 1 || r.rows != r.height) fault("a picture not read whole");
  } else if (status == VIPS_MODULE_FAILED) {
    if (std::memchr(reason, '\0', sizeof reason) == nullptr) fault("a reason without its end");
    if (reason[0] == '\0' || std::strchr(reason, '\n') != nullptr) fault("no reason of one line");
  } else if (status != VIPS_MODULE_STOPPED) {
    fault("an unknown status");
  }
  return 0;
}
