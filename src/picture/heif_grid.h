// SPDX-License-Identifier: MIT
// A HEIF picture stored as a grid of tiles, as phone cameras store their
// photographs (each tile a picture of its own, coded on its own), read from
// the file's boxes so that corvane-fit's decoder can decode it a row of
// tiles at a time: a 48-megapixel photograph then takes memory for a row of
// tiles and its file, not for the whole picture three times over.
//
// read_heif_grid takes a primary image that is a grid (ISO/IEC 23008-12
// "grid" item, version 0) of tiles of one size, all HEVC ("hvc1") or all
// AV1 ("av01": AVIF, which stores any picture beyond AV1's 35 megapixels
// so), each tile's
// data in the file or in the meta box's idat. It turns the grid's rotation
// ("irot") and mirrorings ("imir"), in the order the file associates them,
// into the EXIF orientation that shows the picture upright (an imir of axis
// 1 changing left and right, of axis 0 top and bottom, as libheif reads it). A grid that is
// cropped ("clap"), has an alpha plane, or carries a property not listed
// here is left to the whole-picture decoder, as is any other HEIF.
//
// heif_tile_file writes one tile as a HEIF file of its own: its HEVC
// configuration and properties as the file gives them, its data in an mdat.
// libheif then decodes and converts it as it does the tile within the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One box: its body (after the header) runs from `body` to `end`.
struct HeifBox {
  size_t body = 0;
  size_t end = 0;
};

// The first box of `type` among those in [from, to) of p. False when there
// is none or a box's size does not fit.
bool find_heif_box(const uint8_t* p, size_t from, size_t to, const char* type, HeifBox* found);

// A byte range of the file.
struct HeifExtent {
  size_t offset = 0;
  size_t length = 0;
};

struct HeifGrid {
  int32_t columns = 0, rows = 0;
  int32_t width = 0, height = 0;            // the grid's picture, as stored
  int32_t tile_width = 0, tile_height = 0;  // every tile's
  int32_t orientation = 1;                  // EXIF: how it is shown upright
  bool av1 = false;                         // AV1 tiles, else HEVC
  // For each tile, row by row: its data, and its properties' boxes (whole,
  // with the essential flag).
  struct Tile {
    std::vector<HeifExtent> data;
    std::vector<HeifExtent> properties;
    std::vector<bool> essential;
  };
  std::vector<Tile> tiles;
};

constexpr int HEIF_GRID_READ = 0;     // *grid describes the picture
constexpr int HEIF_NOT_GRID = 1;      // not a grid read here: decode it whole
constexpr int HEIF_GRID_DAMAGED = -1; // a box does not fit: *why says which

int read_heif_grid(const uint8_t* data, size_t size, HeifGrid* grid, std::string* why);

// The HEIF file of tile `index` alone, into *out.
void heif_tile_file(const uint8_t* data, const HeifGrid& grid, size_t index,
                    std::vector<uint8_t>* out);
