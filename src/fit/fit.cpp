// SPDX-License-Identifier: MIT
#include "fit/fit.h"

#include <algorithm>
#include <cmath>

#include "fit/optimal.h"
#include "fit/palette.h"
#include "screen/startup_image.h"

namespace {

// What a function that returns a count or a size returns when memory could
// not be had (FIT_ERR_NOMEM once it reaches a caller outside).
constexpr int32_t NO_MEMORY = -1;

// Everything one fit needs, obtained once; each candidate reuses it.
struct FitWork {
  int32_t width = 0;
  int32_t height = 0;
  size_t pixels = 0;
  Block<uint16_t> source;   // the rendering: each pixel's RGB565 word, 0xCD rule applied
  Block<uint16_t> reduced;  // the candidate's words, 0xCD rule applied
  Block<uint16_t> lut;      // source word -> palette word
  Block<uint16_t> palette;
  Block<uint16_t> encoded;  // room for the encoder: one word per pixel at most
  DecodedImage picture;     // the candidate's pixels
  MedianCut cut;
  bool cut_ready = false;
};

int work_init(const DecodedImage& image, FitWork* work) {
  if (image.width < 1 || image.height < 1 || !image.pixels) return FIT_ERR_ARGUMENT;
  work->width = image.width;
  work->height = image.height;
  work->pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  work->source = allocate_zeroed<uint16_t>(work->pixels);
  work->reduced = allocate_zeroed<uint16_t>(work->pixels);
  work->lut = allocate_zeroed<uint16_t>(WORD_VALUES);
  work->palette = allocate_zeroed<uint16_t>(FIT_MAX_COLORS);
  work->encoded = allocate_zeroed<uint16_t>(work->pixels);
  work->picture.pixels = allocate_zeroed<uint8_t>(3 * work->pixels);
  if (!work->source || !work->reduced || !work->lut || !work->palette || !work->encoded ||
      !work->picture.pixels) {
    return FIT_ERR_NOMEM;
  }
  work->picture.width = image.width;
  work->picture.height = image.height;
  const uint8_t* p = image.pixels.get();
  for (size_t i = 0; i < work->pixels; ++i) work->source[i] = stored_word(to_rgb565(p + 3 * i));
  return 0;
}

int cut_ready(FitWork* work) {
  if (work->cut_ready) return 0;
  if (median_cut_init(work->source.get(), work->pixels, &work->cut) != 0) return FIT_ERR_NOMEM;
  work->cut_ready = true;
  return 0;
}

// Within one row, a run shorter than `length` takes the colour of the run
// kept before it; the row's first run, when it stays shorter, that of the
// run after it. Runs are of equal words, as the encoder sees them.
void merge_short_runs(uint16_t* row, int32_t width, int32_t length) {
  bool have_kept = false;
  uint16_t kept = 0;
  for (int32_t c = 0; c < width;) {
    const uint16_t v = row[c];
    int32_t end = c + 1;
    while (end < width && row[end] == v) ++end;
    if (have_kept && (v == kept || end - c < length)) {
      std::fill(row + c, row + end, kept);
    } else {
      kept = v;
      have_kept = true;
    }
    c = end;
  }
  int32_t first = 1;
  while (first < width && row[first] == row[0]) ++first;
  if (first < length && first < width) std::fill(row, row + first, row[first]);
}

// Stage 1's candidate: the rendering.
void make_rendering(FitWork* work) {
  std::copy(work->source.get(), work->source.get() + work->pixels, work->reduced.get());
}

// Stages 2 and 3: `colors` colours, then runs shorter than merge_length
// merged (none when merge_length <= 1). Returns the palette's size, or
// NO_MEMORY.
int32_t make_reduced(FitWork* work, int32_t colors, int32_t merge_length) {
  if (cut_ready(work) != 0) return NO_MEMORY;
  const int32_t size = median_cut_palette(&work->cut, colors, work->palette.get());
  if (map_nearest(work->cut, work->palette.get(), size, work->lut.get()) != 0) return NO_MEMORY;
  for (size_t i = 0; i < work->pixels; ++i) work->reduced[i] = work->lut[work->source[i]];
  if (merge_length > 1) {
    for (int32_t r = 0; r < work->height; ++r) {
      merge_short_runs(work->reduced.get() + static_cast<size_t>(r) * work->width, work->width,
                       merge_length);
    }
  }
  return size;
}

// Widens the candidate's words into its pixels and encodes them: the words
// the converter would write for this picture.
int32_t render_and_encode(FitWork* work) {
  uint8_t* p = work->picture.pixels.get();
  for (size_t i = 0; i < work->pixels; ++i) from_rgb565(work->reduced[i], p + 3 * i);
  return encode_startup_image(work->picture, work->encoded.get()).count;
}

// 1 when the candidate of (colors, merge_length) fits, 0 when not, or
// NO_MEMORY.
int candidate_fits(FitWork* work, int32_t colors, int32_t merge_length) {
  const int32_t size = make_reduced(work, colors, merge_length);
  if (size < 0) return size;
  return startup_image_fits(render_and_encode(work)) ? 1 : 0;
}

int32_t distinct_words(const uint16_t* words, size_t n) {
  Block<uint8_t> seen = allocate_zeroed<uint8_t>(WORD_VALUES);
  if (!seen) return NO_MEMORY;
  int32_t distinct = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!seen[words[i]]) {
      seen[words[i]] = 1;
      ++distinct;
    }
  }
  return distinct;
}

// Finds where a property of the trial values stops holding: the last value
// in [lo, hi) for which it holds, given that it holds for lo and not for hi
// (or hi is past the range). `holds(x)` is 1 or 0, or NO_MEMORY, which is
// returned at once. Doubling from lo first keeps the trials at
// small values for pictures that need little.
template <typename Holds>
int32_t search_boundary(int32_t lo, int32_t hi, Holds holds) {
  for (int64_t probe = 2 * static_cast<int64_t>(lo); probe < hi; probe *= 2) {
    const int h = holds(static_cast<int32_t>(probe));
    if (h < 0) return h;
    if (!h) {
      hi = static_cast<int32_t>(probe);
      break;
    }
    lo = static_cast<int32_t>(probe);
  }
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int h = holds(mid);
    if (h < 0) return h;
    (h ? lo : hi) = mid;
  }
  return lo;
}

// The search of stage 2: the palette size N in [lo, hi) with N fitting and
// N + 1 not (or N = hi - 1), given that lo fits and hi does not or is over
// the cap. Returns N, or NO_MEMORY.
int32_t search_colors(FitWork* work, int32_t lo, int32_t hi) {
  return search_boundary(lo, hi, [work](int32_t n) { return candidate_fits(work, n, 0); });
}

// The search of stage 3: the smallest merge length L >= 2 that fits with
// `colors` colours: one past the longest that does not (merging nothing,
// L = 1, is known not to fit). A length beyond the width leaves every row
// one run, the least any picture can take, which ends the search.
int32_t search_merge(FitWork* work, int32_t colors) {
  const int32_t longest_unfit = search_boundary(1, work->width + 1, [work, colors](int32_t l) {
    const int fits = candidate_fits(work, colors, l);
    return fits < 0 ? fits : !fits;
  });
  return longest_unfit < 0 ? longest_unfit : longest_unfit + 1;
}

// The optimal coder's way of fit_startup_image.
int fit_with_optimal_coder(const DecodedImage& image, const FitOptions& options, DecodedImage* out,
                           FitResult* result) {
  OptimalOptions optimal;
  optimal.threads = options.threads;
  DecodedImage picture;
  OptimalResult coded;
  const int status = fit_optimal(image, optimal, &picture, &coded);
  if (status != 0) return status;
  FitResult fit;
  fit.optimal = true;
  fit.lambda = coded.lambda;
  fit.words = coded.words;
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  Block<uint16_t> words = allocate_zeroed<uint16_t>(n);
  if (!words) return FIT_ERR_NOMEM;
  for (size_t i = 0; i < n; ++i) words[i] = stored_word(to_rgb565(image.pixels.get() + 3 * i));
  fit.source_colors = distinct_words(words.get(), n);
  for (size_t i = 0; i < n; ++i) words[i] = to_rgb565(picture.pixels.get() + 3 * i);
  fit.colors = distinct_words(words.get(), n);
  if (fit.colors < 0 || fit.source_colors < 0) return FIT_ERR_NOMEM;
  fit.psnr = picture_psnr(image, picture);
  fit.ssim = picture_ssim(image, picture);
  *out = std::move(picture);
  *result = fit;
  return 0;
}

// Gaussian weights of the SSIM window.
constexpr int SSIM_RADIUS = 5;
static_assert(2 * SSIM_RADIUS + 1 == 11, "weighted_sum takes eleven taps by name");

// out[c] = the taps' weighted sum of in[k][c], taken tap by tap from the
// first (each output pixel's float operations in one fixed order, so that
// the figure is the same however the loop is vectorised).
// (The output is none of the inputs: __restrict lets the compiler see so.)
void weighted_sum(const float* const in[2 * SSIM_RADIUS + 1], const float* weights,
                  float* __restrict out, int32_t count) {
  const float* __restrict i0 = in[0];
  const float* __restrict i1 = in[1];
  const float* __restrict i2 = in[2];
  const float* __restrict i3 = in[3];
  const float* __restrict i4 = in[4];
  const float* __restrict i5 = in[5];
  const float* __restrict i6 = in[6];
  const float* __restrict i7 = in[7];
  const float* __restrict i8 = in[8];
  const float* __restrict i9 = in[9];
  const float* __restrict i10 = in[10];
  const float w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
  const float w4 = weights[4], w5 = weights[5], w6 = weights[6], w7 = weights[7];
  const float w8 = weights[8], w9 = weights[9], w10 = weights[10];
  for (int32_t c = 0; c < count; ++c) {
    float sum = 0;
    sum += w0 * i0[c];
    sum += w1 * i1[c];
    sum += w2 * i2[c];
    sum += w3 * i3[c];
    sum += w4 * i4[c];
    sum += w5 * i5[c];
    sum += w6 * i6[c];
    sum += w7 * i7[c];
    sum += w8 * i8[c];
    sum += w9 * i9[c];
    sum += w10 * i10[c];
    out[c] = sum;
  }
}

// One row filtered with `weights`, edges repeated.
void blur_row(const float* row, int32_t width, const float* weights, float* out) {
  const int32_t r0 = SSIM_RADIUS;
  auto edge = [&](int32_t c) {
    float sum = 0;
    for (int k = -r0; k <= r0; ++k) sum += weights[k + r0] * row[std::clamp(c + k, 0, width - 1)];
    out[c] = sum;
  };
  if (width <= 2 * r0) {
    for (int32_t c = 0; c < width; ++c) edge(c);
    return;
  }
  for (int32_t c = 0; c < r0; ++c) edge(c);
  for (int32_t c = width - r0; c < width; ++c) edge(c);
  const float* taps[2 * SSIM_RADIUS + 1];
  for (int k = 0; k <= 2 * r0; ++k) taps[k] = row + k;
  weighted_sum(taps, weights, out + r0, width - 2 * r0);
}

// The five maps of SSIM (x, y, x^2, y^2, xy) filtered along rows, for the
// 2 SSIM_RADIUS + 1 rows that one output row's column filter reads: row r
// in slot r % SSIM_ROWS.
constexpr int32_t SSIM_ROWS = 2 * SSIM_RADIUS + 1;
constexpr int SSIM_MAPS = 5;

// Each channel's part of the luma, by value: the products
// 0.114f * v, 0.587f * v and 0.299f * v as the sum takes them.
struct LumaParts {
  float blue[256], green[256], red[256];
};

constexpr LumaParts make_luma_parts() {
  LumaParts t{};
  for (int v = 0; v < 256; ++v) {
    t.blue[v] = 0.114f * static_cast<float>(v);
    t.green[v] = 0.587f * static_cast<float>(v);
    t.red[v] = 0.299f * static_cast<float>(v);
  }
  return t;
}

constexpr LumaParts LUMA = make_luma_parts();

float luma(const uint8_t* p) { return LUMA.blue[p[0]] + LUMA.green[p[1]] + LUMA.red[p[2]]; }

// The mean luma of a grid of the picture's pixels: every SAMPLE_ROWS-th
// row, every SAMPLE_COLUMNS-th column from the first. The maps hold luma
// less this, so that a variance, E[x^2] - E[x]^2, is taken of small
// numbers: on a flat picture they are 0 exactly, where 200^2 less 200^2 in
// float left enough to push the SSIM above 1. Any value among the picture's
// lumas serves; a grid costs a thirty-second of a pass over every pixel.
constexpr int32_t SAMPLE_ROWS = 4, SAMPLE_COLUMNS = 8;

float mean_luma(const DecodedImage& image) {
  const size_t w = static_cast<size_t>(image.width);
  double sum = 0;
  size_t count = 0;
  for (int32_t r = 0; r < image.height; r += SAMPLE_ROWS) {
    const uint8_t* row = image.pixels.get() + 3 * static_cast<size_t>(r) * w;
    for (size_t c = 0; c < w; c += SAMPLE_COLUMNS, ++count) sum += luma(row + 3 * c);
  }
  return static_cast<float>(sum / static_cast<double>(count));
}

void ssim_source_row(const DecodedImage& a, const DecodedImage& b, int32_t r, float mean_a,
                     float mean_b, const float* weights, float* line, float* ring) {
  const int32_t width = a.width;
  const size_t w = static_cast<size_t>(width);
  const uint8_t* p = a.pixels.get() + 3 * static_cast<size_t>(r) * w;
  const uint8_t* q = b.pixels.get() + 3 * static_cast<size_t>(r) * w;
  float* __restrict x = line;
  float* __restrict y = line + w;
  for (size_t c = 0; c < w; ++c) {
    x[c] = luma(p + 3 * c) - mean_a;
    y[c] = luma(q + 3 * c) - mean_b;
  }
  float* __restrict xx = line + 2 * w;
  float* __restrict yy = line + 3 * w;
  float* __restrict xy = line + 4 * w;
  for (size_t c = 0; c < w; ++c) {
    xx[c] = x[c] * x[c];
    yy[c] = y[c] * y[c];
    xy[c] = x[c] * y[c];
  }
  float* slot = ring + static_cast<size_t>(r % SSIM_ROWS) * SSIM_MAPS * w;
  for (int m = 0; m < SSIM_MAPS; ++m) blur_row(line + m * w, width, weights, slot + m * w);
}

}  // namespace

// The maps are filtered along rows as the rows come, then along columns
// one output row at a time, so only SSIM_ROWS rows of them are held.
double picture_ssim(const DecodedImage& a, const DecodedImage& b) {
  const int32_t width = a.width, height = a.height;
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(height);
  // One source row of the maps, the ring of filtered rows, one output row.
  Block<float> maps = allocate_zeroed<float>((1 + SSIM_ROWS + 1) * SSIM_MAPS * w);
  if (!maps) return NAN;
  float* line = maps.get();
  float* ring = line + SSIM_MAPS * w;
  float* blurred = ring + SSIM_ROWS * SSIM_MAPS * w;
  Block<double> row_values = allocate_zeroed<double>(w);
  if (!row_values) return NAN;
  double* values = row_values.get();
  float weights[2 * SSIM_RADIUS + 1];
  float total = 0;
  for (int k = -SSIM_RADIUS; k <= SSIM_RADIUS; ++k) {
    weights[k + SSIM_RADIUS] = std::exp(-static_cast<float>(k * k) / (2 * 1.5f * 1.5f));
    total += weights[k + SSIM_RADIUS];
  }
  for (float& v : weights) v /= total;
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  const float mean_a = mean_luma(a), mean_b = mean_luma(b);
  double sum = 0;
  int32_t ready = 0;  // source rows filtered so far
  for (int32_t r = 0; r < height; ++r) {
    for (; ready < std::min(height, r + SSIM_RADIUS + 1); ++ready) {
      ssim_source_row(a, b, ready, mean_a, mean_b, weights, line, ring);
    }
    for (int m = 0; m < SSIM_MAPS; ++m) {
      const float* taps[2 * SSIM_RADIUS + 1];
      for (int k = -SSIM_RADIUS; k <= SSIM_RADIUS; ++k) {
        const int32_t source = std::clamp(r + k, 0, height - 1);
        taps[k + SSIM_RADIUS] = ring + (static_cast<size_t>(source % SSIM_ROWS) * SSIM_MAPS + m) * w;
      }
      weighted_sum(taps, weights, blurred + m * w, width);
    }
    for (size_t c = 0; c < w; ++c) {
      const double dx = blurred[c], dy = blurred[w + c];  // the local means less the picture's
      const double vx = blurred[2 * w + c] - dx * dx, vy = blurred[3 * w + c] - dy * dy;
      const double cxy = blurred[4 * w + c] - dx * dy;
      const double mx = dx + mean_a, my = dy + mean_b;
      values[c] = ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
    }
    for (size_t c = 0; c < w; ++c) sum += values[c];
  }
  return sum / static_cast<double>(n);
}

double picture_psnr(const DecodedImage& a, const DecodedImage& b) {
  const size_t bytes = 3 * static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  uint64_t squares = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const int d = static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]);
    squares += static_cast<uint64_t>(d * d);
  }
  if (squares == 0) return INFINITY;
  const double mse = static_cast<double>(squares) / static_cast<double>(bytes);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

int reduce_picture(const DecodedImage& image, int32_t colors, int32_t merge_length,
                   DecodedImage* out) {
  if (colors < 1 || colors > FIT_MAX_COLORS) return FIT_ERR_ARGUMENT;
  FitWork work;
  int status = work_init(image, &work);
  if (status != 0) return status;
  if (make_reduced(&work, colors, merge_length) < 0) return FIT_ERR_NOMEM;
  render_and_encode(&work);
  *out = std::move(work.picture);
  return 0;
}

int fit_startup_image(const DecodedImage& image, const FitOptions& options, DecodedImage* out,
                      FitResult* result) {
  if (options.max_colors < 0 || options.max_colors > FIT_MAX_COLORS) return FIT_ERR_ARGUMENT;
  if (image.width < 1 || image.height < 1 || !image.pixels) return FIT_ERR_ARGUMENT;
  if (options.max_colors == 0) return fit_with_optimal_coder(image, options, out, result);
  const int32_t cap = options.max_colors;
  FitWork work;
  int status = work_init(image, &work);
  if (status != 0) return status;

  FitResult fit;
  make_rendering(&work);
  fit.source_colors = distinct_words(work.reduced.get(), work.pixels);
  if (fit.source_colors < 0) return FIT_ERR_NOMEM;
  fit.words = render_and_encode(&work);

  if (!startup_image_fits(fit.words) || fit.source_colors > cap) {
    if (cut_ready(&work) != 0) return FIT_ERR_NOMEM;
    // A palette of every colour of the picture is its rendering: when that
    // is allowed it is known not to fit.
    const int32_t colors = work.cut.color_count;
    const int32_t hi = cap >= colors ? colors : cap + 1;
    const int32_t lo = std::min(cap, 2);
    const int lo_fits = candidate_fits(&work, lo, 0);
    if (lo_fits < 0) return FIT_ERR_NOMEM;
    fit.palette_size = lo_fits && hi - lo > 1 ? search_colors(&work, lo, hi) : lo;
    if (fit.palette_size < 0) return FIT_ERR_NOMEM;
    if (!lo_fits) {
      fit.merge_length = search_merge(&work, lo);
      if (fit.merge_length < 0) return FIT_ERR_NOMEM;
    }
    // The last trial need not have been the winner: make it again.
    if (make_reduced(&work, fit.palette_size, fit.merge_length) < 0) return FIT_ERR_NOMEM;
    fit.words = render_and_encode(&work);
  }
  fit.colors = distinct_words(work.reduced.get(), work.pixels);
  if (fit.colors < 0) return FIT_ERR_NOMEM;
  fit.psnr = picture_psnr(image, work.picture);
  fit.ssim = picture_ssim(image, work.picture);
  *out = std::move(work.picture);
  *result = fit;
  return 0;
}
