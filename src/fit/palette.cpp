// SPDX-License-Identifier: MIT
#include "fit/palette.h"

#include <algorithm>
#include <cmath>

#include "fit/levels.h"
#include "fit/status.h"
#include "screen/startup_image.h"

namespace {

// sRGB to CIE XYZ (D65), and the D65 white point.
constexpr double RGB_TO_XYZ[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                     {0.2126729, 0.7151522, 0.0721750},
                                     {0.0193339, 0.1191920, 0.9503041}};
constexpr double WHITE[3] = {0.95047, 1.0, 1.08883};

// Takes a channel scaled to 0..1. Near black the curve is a straight line, above that a power.
double srgb_to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Below DELTA cubed a straight line replaces the cube root, whose slope would grow without bound
// near 0. The two meet at the switch: t = DELTA^3 gives DELTA / 3 + 4/29 = 2/29 + 4/29 = 6/29,
// which is DELTA itself.
double lab_f(double t) {
  constexpr double DELTA = 6.0 / 29.0;
  return t > DELTA * DELTA * DELTA ? std::cbrt(t) : t / (3 * DELTA * DELTA) + 4.0 / 29.0;
}

// Creates the box of colours [begin, end): its palette word from the
// weighted mean of the widened colours, its error from the Lab mean.
int32_t add_box(MedianCut* cut, int32_t begin, int32_t end) {
  double weight = 0, rgb[3] = {0, 0, 0}, lab[3] = {0, 0, 0}, lab_sq = 0;
  for (int32_t i = begin; i < end; ++i) {
    const ColorEntry& e = cut->colors[i];
    const double w = e.count;
    uint8_t bgr[3];
    from_rgb565(e.word, bgr);
    weight += w;
    for (int k = 0; k < 3; ++k) {
      // from_rgb565 writes blue first, so 2 - k reads the bytes as red, green, blue.
      rgb[k] += w * bgr[2 - k];
      lab[k] += w * e.lab[k];
      lab_sq += w * e.lab[k] * e.lab[k];
    }
  }
  ColorBox& box = cut->boxes[cut->box_count];
  box.begin = begin;
  box.end = end;
  const unsigned r = static_cast<unsigned>(nearest_field(rgb[0] / weight, 5));
  const unsigned g = static_cast<unsigned>(nearest_field(rgb[1] / weight, 6));
  const unsigned b = static_cast<unsigned>(nearest_field(rgb[2] / weight, 5));
  // stored_word applies the 0xCD rule here, so the palette holds words as the device keeps them.
  // Two boxes may still end with the same word.
  box.word = stored_word(static_cast<uint16_t>((r << 11) | (g << 5) | b));
  double mean_sq = 0;
  for (int k = 0; k < 3; ++k) mean_sq += lab[k] * lab[k] / weight;
  // The error is the weighted sum of squared Lab distances to the mean, got as the sum of squares
  // less the squared sums over the weight. Two colours of count 1 at L 40 and 50, equal in a and
  // b, give 4100 - 4050 = 50. Rounding could leave a small remainder, so a single colour is set to
  // exactly 0 and is never queued for a split.
  box.error = end - begin > 1 ? std::max(0.0, lab_sq - mean_sq) : 0.0;
  return cut->box_count++;
}

// Heap order: the larger error first, then the older box.
bool heap_below(const MedianCut& cut, int32_t a, int32_t b) {
  // The standard heap keeps the greatest element on top, so a > b ranks the lower id higher. Ids
  // are unique, which leaves no ties and makes the order of splits repeatable.
  const double ea = cut.boxes[a].error, eb = cut.boxes[b].error;
  return ea != eb ? ea < eb : a > b;
}

void heap_push(MedianCut* cut, int32_t box) {
  if (cut->boxes[box].error <= 0) return;  // one colour, or all alike: nothing to split
  int32_t* heap = cut->heap.get();
  heap[cut->heap_size++] = box;
  std::push_heap(heap, heap + cut->heap_size,
                 [cut](int32_t a, int32_t b) { return heap_below(*cut, a, b); });
}

int32_t heap_pop(MedianCut* cut) {
  int32_t* heap = cut->heap.get();
  std::pop_heap(heap, heap + cut->heap_size,
                [cut](int32_t a, int32_t b) { return heap_below(*cut, a, b); });
  return heap[--cut->heap_size];
}

// Splits the box of largest error; false when no box can be split.
bool split_next(MedianCut* cut) {
  if (cut->heap_size == 0) return false;
  const int32_t id = heap_pop(cut);
  const int32_t begin = cut->boxes[id].begin, end = cut->boxes[id].end;
  ColorEntry* colors = cut->colors.get();

  double weight = 0, sum[3] = {0, 0, 0}, sum_sq[3] = {0, 0, 0};
  for (int32_t i = begin; i < end; ++i) {
    const double w = colors[i].count;
    weight += w;
    for (int k = 0; k < 3; ++k) {
      sum[k] += w * colors[i].lab[k];
      sum_sq[k] += w * colors[i].lab[k] * colors[i].lab[k];
    }
  }
  int axis = 0;
  double best = -1;
  for (int k = 0; k < 3; ++k) {
    // This is the variance times the weight; the weight is the same for all three axes, so the
    // comparison needs no division.
    const double variance = sum_sq[k] - sum[k] * sum[k] / weight;
    if (variance > best) {
      best = variance;
      axis = k;
    }
  }
  // Only this box's own range is reordered, so the ranges of the other unsplit boxes stay valid.
  // The tie on the word makes the order total, and with it the cut the same on every run.
  std::sort(colors + begin, colors + end, [axis](const ColorEntry& a, const ColorEntry& b) {
    return a.lab[axis] != b.lab[axis] ? a.lab[axis] < b.lab[axis] : a.word < b.word;
  });
  // The left box takes colours up to the one that reaches half the weight;
  // each side keeps at least one colour.
  int32_t cut_at = begin + 1;
  // Counts 5, 1, 1, 1 cut after the first colour, since 2 * 5 >= 8. Counts 1, 1, 6 never reach
  // half before the loop ends at end - 1, so the cut falls before the last colour.
  double running = 0;
  for (int32_t i = begin; i < end - 1; ++i) {
    running += colors[i].count;
    cut_at = i + 1;
    if (2 * running >= weight) break;
  }
  // Split number s always creates boxes 2s - 1 and 2s, because the root is box 0 and each split
  // adds two. median_cut_palette relies on this numbering.
  add_box(cut, begin, cut_at);
  add_box(cut, cut_at, end);
  // Steps count from 1, so a 0 in split_step means the box has not been split.
  cut->split_step[id] = ++cut->split_count;
  heap_push(cut, cut->box_count - 2);
  heap_push(cut, cut->box_count - 1);
  return true;
}

}  // namespace

void word_to_lab(uint16_t word, float* lab) {
  uint8_t bgr[3];
  from_rgb565(word, bgr);
  const double rgb[3] = {srgb_to_linear(bgr[2] / 255.0), srgb_to_linear(bgr[1] / 255.0),
                         srgb_to_linear(bgr[0] / 255.0)};
  double f[3];
  for (int i = 0; i < 3; ++i) {
    const double t = RGB_TO_XYZ[i][0] * rgb[0] + RGB_TO_XYZ[i][1] * rgb[1] + RGB_TO_XYZ[i][2] * rgb[2];
    f[i] = lab_f(t / WHITE[i]);
  }
  lab[0] = static_cast<float>(116 * f[1] - 16);
  lab[1] = static_cast<float>(500 * (f[0] - f[1]));
  lab[2] = static_cast<float>(200 * (f[1] - f[2]));
}

int median_cut_init(const uint16_t* words, size_t n, MedianCut* cut) {
  Block<uint32_t> counts = allocate_zeroed<uint32_t>(WORD_VALUES);
  if (!counts) return FIT_ERR_NOMEM;
  for (size_t i = 0; i < n; ++i) ++counts[words[i]];
  int32_t distinct = 0;
  for (int32_t w = 0; w < WORD_VALUES; ++w) distinct += counts[w] != 0;

  // Each split adds two boxes and one leaf, and a leaf holds at least one colour, so there are at
  // most distinct - 1 splits and 2 * distinct - 1 boxes. Three colours need 5 and get 6.
  const size_t boxes = 2 * static_cast<size_t>(distinct);
  MedianCut fresh;
  fresh.colors = allocate_zeroed<ColorEntry>(static_cast<size_t>(distinct));
  fresh.boxes = allocate_zeroed<ColorBox>(boxes);
  fresh.heap = allocate_zeroed<int32_t>(boxes);
  fresh.split_step = allocate_zeroed<int32_t>(boxes);
  if (!fresh.colors || !fresh.boxes || !fresh.heap || !fresh.split_step) return FIT_ERR_NOMEM;
  for (int32_t w = 0; w < WORD_VALUES; ++w) {
    if (counts[w] == 0) continue;
    ColorEntry& e = fresh.colors[fresh.color_count++];
    e.word = static_cast<uint16_t>(w);
    e.count = counts[w];
    word_to_lab(e.word, e.lab);
  }
  heap_push(&fresh, add_box(&fresh, 0, fresh.color_count));
  *cut = std::move(fresh);
  return FIT_OK;
}

// The cut is kept between calls and only ever grows, so a search may ask for sizes in any order: a
// larger one adds the missing splits, a smaller one is read back from the recorded steps. The
// palette comes out shorter than asked when the boxes run out of splits.
int32_t median_cut_palette(MedianCut* cut, int32_t colors, uint16_t* palette) {
  while (cut->split_count < colors - 1 && split_next(cut)) {
  }
  // The state after the first `splits` splits: the boxes those splits
  // created (and the root), less the ones they split.
  const int32_t splits = std::min(cut->split_count, colors - 1);
  const int32_t boxes = 1 + 2 * splits;
  int32_t size = 0;
  for (int32_t id = 0; id < boxes; ++id) {
    // For 3 colours, splits is 2 and boxes 0 to 4 are looked at. If box 0 was split at step 1 and
    // box 1 at step 2, boxes 2, 3 and 4 remain. Should an earlier, larger request have split box 2
    // at step 3, it is still listed, since 3 > 2.
    const int32_t step = cut->split_step[id];
    if (step == 0 || step > splits) palette[size++] = cut->boxes[id].word;
  }
  return size;
}

// Writes lut only at the words present in the cut's colours; the other entries keep what they
// held. The palette must have at least one entry.
int map_nearest(const MedianCut& cut, const uint16_t* palette, int32_t size, uint16_t* lut) {
  struct Entry {
    float lab[3];
    int32_t index;
  };
  Block<Entry> sorted = allocate_zeroed<Entry>(static_cast<size_t>(size));
  if (!sorted) return FIT_ERR_NOMEM;
  for (int32_t i = 0; i < size; ++i) {
    word_to_lab(palette[i], sorted[i].lab);
    sorted[i].index = i;
  }
  Entry* first = sorted.get();
  Entry* last = first + size;
  std::sort(first, last, [](const Entry& a, const Entry& b) {
    return a.lab[0] != b.lab[0] ? a.lab[0] < b.lab[0] : a.index < b.index;
  });
  // Entries are sorted by lightness: the search walks out from the colour's
  // lightness both ways and stops on a side once the lightness difference
  // alone exceeds the best distance.
  for (int32_t c = 0; c < cut.color_count; ++c) {
    const float* lab = cut.colors[c].lab;
    // The first entry at least as light as the colour. It may be last, when the colour is lighter
    // than the whole palette; then only the downward walk finds entries.
    const Entry* start =
        std::lower_bound(first, last, lab[0], [](const Entry& e, float l) { return e.lab[0] < l; });
    float best = INFINITY;
    int32_t best_index = 0;
    auto consider = [&](const Entry& e) {
      const float d0 = e.lab[0] - lab[0], d1 = e.lab[1] - lab[1], d2 = e.lab[2] - lab[2];
      const float d = d0 * d0 + d1 * d1 + d2 * d2;
      // Equal distances go to the lower palette index, so the answer is that of a full scan in
      // palette order, whatever order the walk takes.
      if (d < best || (d == best && e.index < best_index)) {
        best = d;
        best_index = e.index;
      }
      // Equality keeps the walk going, because an entry exactly that far in lightness could still
      // tie and have a lower index. With best at 9, a lightness difference of 3 goes on and one of
      // 4 stops.
      return d0 * d0 <= best;
    };
    for (const Entry* p = start; p < last && consider(*p); ++p) {
    }
    // Begins just below start, so no entry is considered twice.
    for (const Entry* p = start; p > first && consider(*(p - 1)); --p) {
    }
    lut[cut.colors[c].word] = palette[best_index];
  }
  return FIT_OK;
}
