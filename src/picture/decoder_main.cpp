// SPDX-License-Identifier: MIT
// corvane-fit-decode: decodes one picture for corvane-fit (decoder.h), as a
// process of its own with no rights: it loads its libvips module, confines
// itself, reads the picture from its standard input, plans the shrinking by
// placing's rule, and writes the picture row by row as it is decoded
// (pixel_stream.h). Every failure is an answer ending in FAIL; a crash or a
// limit ends the process, and corvane-fit tells which.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/module.h"
#include "base/platform.h"
#include "base/sandbox.h"
#include "fit/fit.h"
#include "fit/place.h"
#include "picture/box_shrink.h"
#include "picture/decoder.h"
#include "picture/gif_stream.h"
#include "picture/picture.h"
#include "picture/pixel_stream.h"
#include "picture/signature.h"
#include "picture/vips_module.h"

namespace {

constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;
constexpr int HEAD_FD = 3;
constexpr size_t REASON_SIZE = 512;

bool write_out(void*, const uint8_t* data, size_t n) {
  return platform_write_all(OUTPUT_FD, reinterpret_cast<const char*>(data), n);
}

struct Decoder {
  PictureFormat format = PictureFormat::UNKNOWN;
  Placement placement;
  bool head = false;       // the reader's first bytes come first, from HEAD_FD
  StreamWriter* out = nullptr;
  int32_t stored_width = 0, stored_height = 0;
  int32_t orientation = 1;
  int32_t box = 1;  // the streaming pre-shrink's factor
  BoxShrink shrink;
};

int64_t read_input(void* context, uint8_t* dst, size_t n) {
  Decoder* d = static_cast<Decoder*>(context);
  if (d->head) {
    const int64_t got = platform_read(HEAD_FD, dst, n);
    if (got != 0) return got;
    d->head = false;
  }
  return platform_read(INPUT_FD, dst, n);
}

std::string size_text(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

int refuse_too_large(Decoder* d) {
  d->out->fail(PICTURE_ERR_TOO_LARGE, d->stored_width, d->stored_height,
               size_text(d->stored_width, d->stored_height));
  return -1;
}

// The scale at which placing uses an SVG, its zoom included
// (placement_scale), so that placing a picture drawn at it copies it. Not
// for none, whose zoom placing applies to the picture as it comes: an SVG
// placed so is drawn at its own size.
double placed_scale(int32_t width, int32_t height, const Placement& placement) {
  const double shrink = largest_shrink(width, height, placement);
  if (shrink > 1) return 1 / shrink;
  if (placement.mode == FitMode::NONE) return 1;
  return placement_scale(width, height, placement);
}

// The plan: a stored size within the bounds (a BMP, decoded whole, within
// MAX_INPUT_PIXELS; any other within MAX_STORED_PIXELS), shrunk by as much
// as placing allows, and what is sent within MAX_INPUT_PIXELS.
int plan(void* context, const VipsModuleHeader* header, VipsModulePlan* p) {
  Decoder* d = static_cast<Decoder*>(context);
  d->stored_width = header->width;
  d->stored_height = header->height;
  d->orientation = header->orientation >= 1 && header->orientation <= 8 ? header->orientation : 1;
  const int64_t stored_bound = stored_pixel_bound(d->format == PictureFormat::BMP);
  if (header->width < 1 || header->height < 1) {
    d->out->fail(PICTURE_ERR_UNREADABLE, 0, 0, "the picture has no pixels");
    return -1;
  }
  if (beyond_bounds(header->width, header->height, stored_bound)) return refuse_too_large(d);
  const bool turned = d->orientation >= 5;
  const int32_t upright_width = turned ? header->height : header->width;
  const int32_t upright_height = turned ? header->width : header->height;
  const double largest = largest_shrink(upright_width, upright_height, d->placement);
  *p = VipsModulePlan{1, 1};
  double sent_width, sent_height;
  if (d->format == PictureFormat::SVG) {
    p->scale = placed_scale(upright_width, upright_height, d->placement);
    sent_width = std::max(1.0, std::round(header->width * p->scale));
    sent_height = std::max(1.0, std::round(header->height * p->scale));
  } else {
    // What libjpeg can do while decoding; a WebP is shrunk by the same
    // factors, so that both give the same sizes.
    if (d->format == PictureFormat::JPEG || d->format == PictureFormat::WEBP) {
      p->shrink = decoder_shrink(largest);
    }
    d->box = whole_shrink(largest, p->shrink);
    sent_width = std::ceil(static_cast<double>(header->width) / (p->shrink * d->box));
    sent_height = std::ceil(static_cast<double>(header->height) / (p->shrink * d->box));
  }
  if (sent_width > MAX_INPUT_SIDE || sent_height > MAX_INPUT_SIDE ||
      sent_width * sent_height > static_cast<double>(MAX_INPUT_PIXELS)) {
    return refuse_too_large(d);
  }
  return 0;
}

// The decoded size: what is sent is that shrunk by the box.
int begin(void* context, int32_t width, int32_t height) {
  Decoder* d = static_cast<Decoder*>(context);
  if (d->shrink.start(width, height, d->box) != 0) return -1;
  if (beyond_bounds(d->shrink.width(), d->shrink.height(), MAX_INPUT_PIXELS)) return refuse_too_large(d);
  return d->out->info(d->stored_width, d->stored_height, d->orientation, d->shrink.width(),
                      d->shrink.height());
}

int emit(void* context, const uint8_t* row) { return static_cast<StreamWriter*>(context)->rows(row, 1); }

int rows(void* context, const uint8_t* pixels, int32_t count) {
  Decoder* d = static_cast<Decoder*>(context);
  if (d->box == 1) return d->out->rows(pixels, count);
  return d->shrink.rows(pixels, count, emit, d->out);
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A library's failure in corvane-fit's words where it is about a limit.
void answer_failure(Decoder& d, int status, const std::string& why) {
  if (platform_allocation_failed() || has(why, "memory allocation failed") ||
      has(why, "out of memory") || has(why, "resources exhausted") || has(why, "exceeds limit")) {
    d.out->fail(PICTURE_ERR_NOMEM, d.stored_width, d.stored_height, "");
  } else if (status == VIPS_MODULE_TOO_LARGE) {
    d.out->fail(PICTURE_ERR_TOO_LARGE, 0, 0, why);
  } else {
    d.out->fail(PICTURE_ERR_UNREADABLE, d.stored_width, d.stored_height, why);
  }
}

PictureFormat format_named(const char* name) {
  for (int f = 1; f <= static_cast<int>(PictureFormat::BMP); ++f) {
    const PictureFormat format = static_cast<PictureFormat>(f);
    if (std::strcmp(name, picture_format_name(format)) == 0) return format;
  }
  return PictureFormat::UNKNOWN;
}

int32_t number(const char* text) {
  int64_t v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || v > INT32_MAX / 10) return 0;
    v = 10 * v + (*c - '0');
  }
  return static_cast<int32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return DECODER_EXIT_USAGE;
  const std::string folder = argv[1];
  Decoder d;
  d.format = format_named(argv[2]);
  d.placement.width = number(argv[4]);
  d.placement.height = number(argv[5]);
  const bool file = std::strcmp(argv[7], "file") == 0;
  if (d.format == PictureFormat::UNKNOWN || parse_fit_mode(argv[3], &d.placement.mode) != 0 ||
      d.placement.width < 1 || d.placement.height < 1 ||
      parse_zoom(argv[6], &d.placement.zoom) != 0 ||
      (!file && std::strcmp(argv[7], "stream") != 0)) {
    return DECODER_EXIT_USAGE;
  }
  d.head = !file;
  StreamWriter out(write_out, nullptr);
  d.out = &out;

  // The module and with it libvips and its libraries, from beside this
  // program, before the confinement: they may lie anywhere.
  const std::string module = platform_program_folder() + "/" + VIPS_MODULE_FILE;
  const auto start = reinterpret_cast<VipsStartFunction>(
      platform_module_symbol(module.c_str(), VIPS_START_SYMBOL));
  const auto decode = reinterpret_cast<VipsDecodeFunction>(
      platform_module_symbol(module.c_str(), VIPS_DECODE_SYMBOL));
  if (start == nullptr || decode == nullptr) {
    out.fail(PICTURE_ERR_UNREADABLE, 0, 0, "libvips' module cannot be loaded from " + module);
    return 1;
  }
  SandboxApplied applied;
  if (platform_sandbox_enter(decoder_sandbox_rules(folder), &applied) != 0) {
    out.fail(PICTURE_ERR_UNREADABLE, 0, 0, "the decoder cannot confine itself on this system");
    return 1;
  }
  platform_watch_allocations(DECODER_EXIT_NO_MEMORY);

  char reason[REASON_SIZE] = "";
  if (start(folder.c_str(), reason, sizeof reason) != 0) {
    answer_failure(d, VIPS_MODULE_FAILED, reason);
    return 1;
  }
  VipsModuleCalls calls = {&d, read_input, plan, begin, rows};
  // A GIF is read here, a row at a time; the rest through libvips.
  const int status = d.format == PictureFormat::GIF
                         ? gif_stream_decode(&calls, reason, sizeof reason)
                         : decode(static_cast<int>(d.format), file ? INPUT_FD : -1, &calls, reason,
                                  sizeof reason);
  if (status == 0) return out.done() == 0 ? 0 : 1;
  if (status != VIPS_MODULE_STOPPED) answer_failure(d, status, reason);
  return 1;
}
