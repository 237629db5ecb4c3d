// SPDX-License-Identifier: MIT
// The functions the web page calls (web/worker.js), exported from the
// WebAssembly module by name. Buffers are passed as a pointer and a length
// into the module's memory; results stay in one record until the next call
// (corvane_web.cpp describes it).
#pragma once

#include <cstdint>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define CW_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define CW_EXPORT extern "C"
#endif

// Statuses of every cw_* call.
constexpr int CW_OK = 0;
constexpr int CW_ERR_BITMAP = 1;     // the bitmap reader refused the picture (figure FAULT: its status)
constexpr int CW_ERR_SIZE = 2;       // the bitmap is not 800 x 600 (figures WIDTH, HEIGHT)
constexpr int CW_ERR_TOO_LARGE = 3;  // the encoded picture does not fit (figure IMAGE_BYTES)
constexpr int CW_ERR_TEMPLATE = 4;   // no startup image to replace: not a firmware file
constexpr int CW_ERR_IMAGE = 5;      // the startup image cannot be read back (detail, figure LINE)
constexpr int CW_ERR_NOMEM = 6;      // memory could not be had
constexpr int CW_ERR_ARGUMENT = 7;   // an empty picture, or a mode, colour cap or framing out of range
constexpr int CW_ERR_SVG_OUTSIDE = 8;  // the SVG refers to something outside it (detail: what)

// Indices of the result's figures.
enum CwFigure {
  CW_FIG_FAULT = 0,           // the bitmap reader's status (BMP_ERR_*)
  CW_FIG_LINE = 1,            // the firmware line of the fault, 0 when none
  CW_FIG_WIDTH = 2,           // the loaded bitmap's size
  CW_FIG_HEIGHT = 3,
  CW_FIG_IMAGE_BYTES = 4,     // the startup image's size: 26 + 2 x encoded words
  CW_FIG_RUNS = 5,            // what the screen's word stream was made of
  CW_FIG_LITERALS = 6,
  CW_FIG_RECORDS = 7,         // the image's data records
  CW_FIG_ODD_HEADER = 8,      // bit k: header word k differs from the fixed one
  CW_FIG_COLORS_CHANGED = 9,  // 1: some pixel had the run marker's low byte 0xCD
  CW_FIG_SOURCE_COLORS = 10,  // the fit: colours before and after
  CW_FIG_COLORS = 11,
  CW_FIG_MERGE_LENGTH = 12,   // runs shorter than this were merged; 0: none
  CW_FIG_OPTIMAL = 13,        // 1: the optimal coder made the fit (else the palette way)
  CW_FIG_REST_FAULT = 14,     // the firmware's rest after its image: 0 whole, else its fault (HEX_ERR_*)
  CW_FIG_REST_LINE = 15,      // the line of that fault; 0 for none (a missing end-of-file record)
  CW_FIG_COUNT = 16,
};

// Reads a BMP as corvane-fit does (at most MAX_INPUT_PIXELS pixels and
// MAX_INPUT_SIDE on a side): the picture as RGBA pixels. On CW_ERR_BITMAP
// the figure FAULT is the reader's status, WIDTH and HEIGHT the size the
// headers declare when they were read.
CW_EXPORT int cw_load(const uint8_t* data, uint32_t size);

// corvane <bitmap> <firmware> <out>: the new firmware file as bytes, and its
// startup screen read back from those bytes, as corvane-preview reads it.
CW_EXPORT int cw_convert(const uint8_t* bitmap, uint32_t bitmap_size, const uint8_t* firmware,
                         uint32_t firmware_size);

// A firmware file chosen by the user: CW_ERR_TEMPLATE when corvane would
// refuse it; otherwise its current screen (pixels, figures, and as a 24-bit
// BMP, the bytes corvane-preview writes), or the fault that stops reading it.
// Either way the figures REST_FAULT and REST_LINE tell whether its end is
// whole Intel HEX, as they do after cw_convert.
CW_EXPORT int cw_firmware(const uint8_t* data, uint32_t size);

// corvane-fit on a decoded picture: RGBA pixels (sRGB, not premultiplied) of
// any size, placed on the screen as --fit says (`mode`: FitMode, 0 cover, 1
// contain, 2 stretch, 3 none) over `background` (0xRRGGBB), framed as
// --zoom and --position say (zoom 1 to 8; x, y 0 to 1), then fitted, with at
// most max_colors colours when that is not 0, and checked as corvane-fit
// checks it (pipeline/fit_picture.h). The fitted picture as a 24-bit BMP, the
// placed one as the pixels, and the figures; CW_ERR_TOO_LARGE when the fitted
// picture would not convert as it is. In the page's build the call pauses
// while the row helpers code (row_helpers_web.cpp): it is made through
// ccall's async form (core_api.js), and nothing else may enter the module
// until it returns.
// decoded: 1 for a picture that a decoder gave (any but corvane's own
// BMPs), which is first shrunk by the whole factor that placing allows, as
// corvane-fit's decoder process shrinks it; 0 for one placed as it is.
CW_EXPORT int cw_fit(const uint8_t* rgba, int32_t width, int32_t height, int32_t mode,
                     uint32_t background, int32_t max_colors, double zoom, double x, double y,
                     int32_t decoded);

// Where that framing puts a picture of width x height (frame_picture): its
// left, top, width and height on the screen, read by cw_result_frame(0..3).
CW_EXPORT int cw_frame(int32_t width, int32_t height, int32_t mode, double zoom, double x,
                       double y);

// An SVG document, before the browser draws it: CW_ERR_SVG_OUTSIDE when it
// refers to anything outside itself, as corvane-fit refuses it
// (page_svg_outside_reference, web/svg_scan.h), with the reference in the detail.
CW_EXPORT int cw_svg_check(const uint8_t* data, uint32_t size);

// Frees what the last call left.
CW_EXPORT void cw_release();

CW_EXPORT const uint8_t* cw_result_bytes();
CW_EXPORT uint32_t cw_result_bytes_size();
CW_EXPORT const uint8_t* cw_result_pixels();
CW_EXPORT int32_t cw_result_width();
CW_EXPORT int32_t cw_result_height();
CW_EXPORT int32_t cw_result_figure(int32_t which);
CW_EXPORT const char* cw_result_detail();
// The fit's PSNR in dB, or -1 when no pixel changed; its SSIM.
CW_EXPORT double cw_result_psnr();
CW_EXPORT double cw_result_ssim();
CW_EXPORT double cw_result_frame(int32_t which);

// A row helper's side (fit/row_helpers.h; in the page's build only): the
// picture a fit's helpers are given (3 bytes a pixel, as the fit takes it)
// with the fit's feedback and tuning, then one job at a time: rows [first,
// end) at price `lambda`, fed or plain, coded into the arrays below (the
// whole picture's, of which the job's rows are written).
CW_EXPORT int cw_rows_begin(const uint8_t* pixels, int32_t width, int32_t height, int32_t feedback,
                            float strength, float chroma, int32_t radius, float limit);
CW_EXPORT int cw_rows_code(double lambda, int32_t first, int32_t end, int32_t fed);
CW_EXPORT const uint16_t* cw_rows_codes();
CW_EXPORT const int32_t* cw_rows_words();
CW_EXPORT const double* cw_rows_distortion();
CW_EXPORT const float* cw_rows_targets();
