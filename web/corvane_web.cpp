// SPDX-License-Identifier: MIT
// The web page's way into Corvane's core: plain byte buffers in, one result
// record out. Every call into the bitmap, screen, hexfile, fit and pipeline
// libraries that the page makes is in this file; there is no file system.
//
// Each cw_* call returns a CW_* status and leaves its outputs in the result
// record until the next call, where JavaScript reads them through the
// cw_result_* accessors:
//   bytes   the file that was made: the firmware (cw_convert), the fitted BMP
//           (cw_fit), the firmware's current screen as a BMP (cw_firmware)
//   pixels  RGBA, width x height, alpha 255: the screen as the device shows
//           it (cw_convert, cw_firmware), the loaded picture (cw_load), or
//           the picture placed on the screen before fitting (cw_fit)
//   figures CW_FIG_* numbers (among them what is wrong with the end of a
//           firmware file), psnr and ssim, and the firmware reader's notes
#include "web/corvane_web.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_sink.h"
#include "base/memory.h"
#include "bitmap/bitmap.h"
#include "bitmap/bmp_writer.h"
#include "fit/fit.h"
#include "fit/place.h"
#include "hexfile/firmware_preview.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "pipeline/convert.h"
#include "picture/box_shrink.h"
#include "pipeline/fit_picture.h"
#include "screen/startup_image.h"
#include "web/svg_scan.h"

namespace {

struct WebResult {
  std::string bytes;
  Block<uint8_t> pixels;  // 4 * width * height bytes
  int32_t width = 0;
  int32_t height = 0;
  int32_t figures[CW_FIG_COUNT] = {};
  double psnr = 0;
  double ssim = 0;
  double frame[4] = {};  // cw_frame: left, top, width, height
  std::string detail;
};

WebResult result;

void reset_result() {
  result.bytes.clear();
  result.bytes.shrink_to_fit();
  result.pixels.reset();
  result.width = 0;
  result.height = 0;
  std::memset(result.figures, 0, sizeof result.figures);
  result.psnr = 0;
  result.ssim = 0;
  std::memset(result.frame, 0, sizeof result.frame);
  result.detail.clear();
}

// The placement of mode, background and framing, checked as corvane-fit
// checks its options (the framing's values, rounded to the digits the page
// prints, are those of its command). 0, or CW_ERR_ARGUMENT.
int make_placement(int32_t mode, uint32_t background, double zoom, double x, double y,
                   Placement* placement) {
  // Written so that NaN is refused too.
  if (mode < 0 || mode > static_cast<int32_t>(FitMode::NONE) ||
      !(zoom >= MIN_ZOOM && zoom <= MAX_ZOOM) || !(x >= 0 && x <= 1) || !(y >= 0 && y <= 1)) {
    return CW_ERR_ARGUMENT;
  }
  placement->mode = static_cast<FitMode>(mode);
  placement->background[0] = static_cast<uint8_t>(background >> 16);
  placement->background[1] = static_cast<uint8_t>(background >> 8);
  placement->background[2] = static_cast<uint8_t>(background);
  placement->zoom = zoom;
  placement->position_x = x;
  placement->position_y = y;
  return CW_OK;
}

// The picture as RGBA with alpha 255, into the result's pixels. CW_OK, or
// CW_ERR_NOMEM.
int keep_pixels(const DecodedImage& image) {
  result.pixels = rgba_pixels(image);
  if (!result.pixels) return CW_ERR_NOMEM;
  result.width = image.width;
  result.height = image.height;
  return CW_OK;
}

// Loads a bitmap from memory into *image, with its status and the size its
// headers declare in the result's figures. The loader's status.
int load_noted(const uint8_t* data, size_t size, const BitmapWanted& wanted, DecodedImage* image) {
  ByteStream stream(data, size);
  BitmapSize declared;
  const int status = load_bitmap(stream, image, wanted, &declared);
  result.figures[CW_FIG_FAULT] = status;
  result.figures[CW_FIG_WIDTH] = declared.width;
  result.figures[CW_FIG_HEIGHT] = declared.height;
  return status;
}

// The figures and the detail of a firmware's screen read back (status 0 on
// success, as read_firmware_preview returns): the preview's notes (header
// words that differ, then the fault) are the detail, one a line, each after
// its line number. CW_OK with the screen in the result's pixels, or
// CW_ERR_IMAGE, or CW_ERR_NOMEM.
int note_preview(int status, const FirmwarePreview& preview, const std::vector<PreviewNote>& notes) {
  for (const PreviewNote& note : notes) {
    if (!result.detail.empty()) result.detail += "\n";
    if (note.line > 0) result.detail += "line " + std::to_string(note.line) + ": ";
    result.detail += note.text;
    result.figures[CW_FIG_LINE] = static_cast<int32_t>(note.line);
  }
  if (status != 0) return CW_ERR_IMAGE;
  result.figures[CW_FIG_LINE] = 0;
  if (keep_pixels(preview.picture) != CW_OK) return CW_ERR_NOMEM;
  result.figures[CW_FIG_IMAGE_BYTES] = static_cast<int32_t>(preview.records.bytes.size());
  result.figures[CW_FIG_RUNS] = preview.stats.runs;
  result.figures[CW_FIG_LITERALS] = preview.stats.literals;
  result.figures[CW_FIG_RECORDS] = preview.records.records;
  result.figures[CW_FIG_ODD_HEADER] = preview.stats.odd_header_words;
  return CW_OK;
}

// Reads the startup image out of a firmware text, as corvane-preview does.
// CW_OK with the screen in *screen, the result's pixels and its figures, or
// CW_ERR_IMAGE or CW_ERR_NOMEM; the detail either way (note_preview).
int preview_firmware(const uint8_t* data, size_t size, DecodedImage* screen) {
  TemplateReader reader(data, size);
  FirmwarePreview preview;
  std::vector<PreviewNote> notes;
  const int read = read_firmware_preview(reader, &preview, &notes);
  const int status = note_preview(read, preview, notes);
  if (status == CW_OK) *screen = std::move(preview.picture);
  return status;
}

// Splices `image` into the template, into *out, and notes in the figures
// whether the template's rest after its image is whole Intel HEX (as
// corvane warns when it is not). CONVERT_OK or CONVERT_ERR_TEMPLATE (memory
// cannot fail to be read).
int splice(const uint8_t* data, size_t size, const StartupImage& image, std::string* out) {
  TemplateReader reader(data, size);
  ByteSink sink(out);
  TemplateRest rest;
  const int status = splice_conversion(reader, sink, image, &rest);
  if (status == CONVERT_OK) {
    HexFault fault;
    result.figures[CW_FIG_REST_FAULT] = rest.status(&fault);
    result.figures[CW_FIG_REST_LINE] = static_cast<int32_t>(fault.line);
  }
  return status;
}

int emit_row(void* context, const uint8_t* row) {
  auto* at = static_cast<std::pair<RgbaImage*, int32_t>*>(context);
  const size_t bytes = 4 * static_cast<size_t>(at->first->width);
  std::memcpy(at->first->pixels.get() + bytes * static_cast<size_t>(at->second++), row, bytes);
  return 0;
}

// The picture that placing takes, in *picture: a copy of `rgba`, or, for a
// picture that a decoder gave (decoded), that shrunk by the whole factor
// that placing allows, as the programs' decoder process shrinks what it
// decodes (box_shrink.h, whole_shrink), so that the page
// and corvane-fit place the same pixels. 0, or -1 when memory runs out.
int picture_to_place(const uint8_t* rgba, int32_t width, int32_t height, bool decoded,
                     const Placement& placement, RgbaImage* picture) {
  const int32_t box = decoded ? whole_shrink(largest_shrink(width, height, placement), 1) : 1;
  if (box == 1) {
    const size_t bytes = 4 * static_cast<size_t>(width) * static_cast<size_t>(height);
    picture->pixels = allocate_zeroed<uint8_t>(bytes);
    if (!picture->pixels) return -1;
    std::memcpy(picture->pixels.get(), rgba, bytes);
    picture->width = width;
    picture->height = height;
    return 0;
  }
  BoxShrink shrink;
  if (shrink.start(width, height, box) != 0) return -1;
  picture->width = shrink.width();
  picture->height = shrink.height();
  picture->pixels =
      allocate_zeroed<uint8_t>(4 * static_cast<size_t>(picture->width) * picture->height);
  if (!picture->pixels) return -1;
  std::pair<RgbaImage*, int32_t> at{picture, 0};
  return shrink.rows(rgba, height, emit_row, &at);
}

}  // namespace

int cw_load(const uint8_t* data, uint32_t size) {
  reset_result();
  DecodedImage image;
  // The bounds of corvane-fit's input: the picture is to be fitted.
  BitmapWanted wanted;
  wanted.max_pixels = MAX_INPUT_PIXELS;
  wanted.max_side = MAX_INPUT_SIDE;
  const int status = load_noted(data, size, wanted, &image);
  if (status != 0) return status == BMP_ERR_NOMEM_PIXELS ? CW_ERR_NOMEM : CW_ERR_BITMAP;
  return keep_pixels(image);
}

int cw_convert(const uint8_t* bitmap, uint32_t bitmap_size, const uint8_t* firmware,
               uint32_t firmware_size) {
  reset_result();
  ConvertedFirmware converted;
  const int status = convert_firmware_bytes(bitmap, bitmap_size, firmware, firmware_size, &converted);
  result.figures[CW_FIG_FAULT] = converted.loader_status;
  result.figures[CW_FIG_WIDTH] = converted.declared.width;
  result.figures[CW_FIG_HEIGHT] = converted.declared.height;
  result.figures[CW_FIG_COLORS_CHANGED] = converted.encoded.colors_changed ? 1 : 0;
  if (status != CONVERT_ERR_BITMAP && status != CONVERT_ERR_SIZE) {
    result.figures[CW_FIG_IMAGE_BYTES] = STARTUP_HEADER_BYTES + 2 * converted.encoded.count;
  }
  result.figures[CW_FIG_REST_FAULT] = converted.rest_status;
  result.figures[CW_FIG_REST_LINE] = static_cast<int32_t>(converted.rest_fault.line);
  switch (status) {
    case CONVERT_OK:
    case CONVERT_ERR_IMAGE:
      break;
    case CONVERT_ERR_SIZE:
      return CW_ERR_SIZE;
    case CONVERT_ERR_BITMAP:
      return CW_ERR_BITMAP;
    case CONVERT_ERR_TOO_LARGE:
      return CW_ERR_TOO_LARGE;
    case CONVERT_ERR_TEMPLATE:
    case CONVERT_ERR_READ:  // memory cannot fail to be read
      return CW_ERR_TEMPLATE;
    default:
      return CW_ERR_NOMEM;
  }
  const int shown = note_preview(status == CONVERT_OK ? 0 : -1, converted.screen, converted.notes);
  if (shown != CW_OK) return shown;
  result.bytes = std::move(converted.firmware);
  return CW_OK;
}

int cw_firmware(const uint8_t* data, uint32_t size) {
  reset_result();
  StartupImage empty;
  if (build_startup_image(0, 0, nullptr, 0, &empty) != 0) return CW_ERR_NOMEM;
  std::string ignored;
  if (splice(data, size, empty, &ignored) != CONVERT_OK) return CW_ERR_TEMPLATE;
  DecodedImage screen;
  const int status = preview_firmware(data, size, &screen);
  if (status != CW_OK) return status;
  return bmp24_file(screen, &result.bytes) == 0 ? CW_OK : CW_ERR_NOMEM;
}

int cw_fit(const uint8_t* rgba, int32_t width, int32_t height, int32_t mode,
           uint32_t background, int32_t max_colors, double zoom, double x, double y,
           int32_t decoded) {
  reset_result();
  Placement placement;
  if (width < 1 || height < 1 || max_colors < 0 || max_colors > FIT_MAX_COLORS ||
      (decoded != 0 && decoded != 1) ||
      make_placement(mode, background, zoom, x, y, &placement) != CW_OK) {
    return CW_ERR_ARGUMENT;
  }
  RgbaImage picture;
  if (picture_to_place(rgba, width, height, decoded == 1, placement, &picture) != 0) {
    return CW_ERR_NOMEM;
  }
  FitOptions options;
  options.max_colors = max_colors;
  // The page runs without threads: a single file opened from the disk has
  // no shared memory for them. Its fit's rows go to the row helpers, the
  // page's other workers, when it has them (row_helpers_web.cpp).
  options.threads = 1;
  FittedPicture fitted;
  const int status = fit_placed_picture(&picture, placement, options, &fitted);
  if (status == FIT_PICTURE_ERR_PLACE) {
    return fitted.place_status == FIT_ERR_NOMEM ? CW_ERR_NOMEM : CW_ERR_ARGUMENT;
  }
  if (keep_pixels(fitted.placed) != CW_OK) return CW_ERR_NOMEM;
  if (status == FIT_PICTURE_ERR_CONVERT) return CW_ERR_TOO_LARGE;
  if (status != FIT_PICTURE_OK) return CW_ERR_NOMEM;
  const FitResult& fit = fitted.fit;
  if (bmp24_file(fitted.fitted, &result.bytes) != 0) return CW_ERR_NOMEM;
  result.figures[CW_FIG_SOURCE_COLORS] = fit.source_colors;
  result.figures[CW_FIG_COLORS] = fit.colors;
  result.figures[CW_FIG_MERGE_LENGTH] = fit.merge_length;
  result.figures[CW_FIG_IMAGE_BYTES] = STARTUP_HEADER_BYTES + 2 * fit.words;
  result.figures[CW_FIG_OPTIMAL] = fit.optimal ? 1 : 0;
  result.psnr = fit.psnr;
  result.ssim = fit.ssim;
  return CW_OK;
}

int cw_frame(int32_t width, int32_t height, int32_t mode, double zoom, double x, double y) {
  reset_result();
  Placement placement;
  if (width < 1 || height < 1 || make_placement(mode, 0, zoom, x, y, &placement) != CW_OK) {
    return CW_ERR_ARGUMENT;
  }
  const Framing f = frame_picture(width, height, placement);
  result.frame[0] = f.left;
  result.frame[1] = f.top;
  result.frame[2] = f.width;
  result.frame[3] = f.height;
  return CW_OK;
}

int cw_svg_check(const uint8_t* data, uint32_t size) {
  reset_result();
  std::string what;
  if (page_svg_outside_reference(data, size, &what) != 0) {
    result.detail = what;
    return CW_ERR_SVG_OUTSIDE;
  }
  return CW_OK;
}

void cw_release() { reset_result(); }

const uint8_t* cw_result_bytes() { return reinterpret_cast<const uint8_t*>(result.bytes.data()); }
uint32_t cw_result_bytes_size() { return static_cast<uint32_t>(result.bytes.size()); }
const uint8_t* cw_result_pixels() { return result.pixels.get(); }
int32_t cw_result_width() { return result.width; }
int32_t cw_result_height() { return result.height; }
int32_t cw_result_figure(int32_t which) {
  return which >= 0 && which < CW_FIG_COUNT ? result.figures[which] : 0;
}
// +inf (no pixel changed) is given as -1, which JavaScript reads more
// plainly than a number past every dB value.
const char* cw_result_detail() { return result.detail.c_str(); }
double cw_result_psnr() { return std::isinf(result.psnr) ? -1.0 : result.psnr; }
double cw_result_ssim() { return result.ssim; }
double cw_result_frame(int32_t which) { return which >= 0 && which < 4 ? result.frame[which] : 0; }
