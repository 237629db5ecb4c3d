// SPDX-License-Identifier: MIT
// The quantizer behind fit.h: a histogram of RGB565 words, a median cut in
// CIE Lab, and nearest-colour mapping.
//
// The median cut is built lazily and once per picture: a box is split in two
// along its Lab axis of largest weighted variance, at the weighted median,
// and the box split next is always the one of largest weighted squared error
// (ties: the older box). The order of the splits does not depend on N, so
// the palette of N colours is the state after the first N - 1 splits, and a
// search over N costs one split per new colour. Split k creates boxes
// 2k + 1 and 2k + 2.
#pragma once

#include <cstdint>

#include "base/memory.h"

constexpr int32_t WORD_VALUES = 65536;  // every 16-bit word

// One distinct word of the picture.
struct ColorEntry {
  uint16_t word;
  uint32_t count;  // pixels of that word
  float lab[3];
};

// A box of the median cut: colours [begin, end) of the colour array.
struct ColorBox {
  int32_t begin;
  int32_t end;
  uint16_t word;  // its palette colour: the RGB565 word nearest its mean, 0xCD rule applied
  double error;   // weighted squared Lab distance of its colours to their mean
};

struct MedianCut {
  Block<ColorEntry> colors;
  int32_t color_count = 0;
  Block<ColorBox> boxes;   // room for 2 * color_count - 1; box 0 is the root
  int32_t box_count = 0;
  Block<int32_t> heap;     // boxes that can still be split, by error
  int32_t heap_size = 0;
  int32_t split_count = 0; // splits made so far
  Block<int32_t> split_step;  // per box: 1 + the number of the split that split it; 0: none yet
};

// CIE Lab (D65) of the colour that a word shows.
void word_to_lab(uint16_t word, float* lab);

// Sets up *cut for the n words of `words` (any order, n >= 1). FIT_OK, or
// FIT_ERR_NOMEM when the memory cannot be had.
int median_cut_init(const uint16_t* words, size_t n, MedianCut* cut);

// Writes the palette of `colors` boxes (fewer when the colours run out) to
// palette, which has room for `colors` words, splitting boxes as needed.
// Returns the palette's size.
int32_t median_cut_palette(MedianCut* cut, int32_t colors, uint16_t* palette);

// For every colour of the cut, lut[word] = the palette word nearest in Lab
// (ties: the earlier palette entry). Other entries of lut are left as they
// are. FIT_OK, or FIT_ERR_NOMEM when the memory cannot be had.
int map_nearest(const MedianCut& cut, const uint16_t* palette, int32_t size, uint16_t* lut);
