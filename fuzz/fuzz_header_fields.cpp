// SPDX-License-Identifier: MIT
// The Windows reader's reading of a picture file's own bytes
// (picture/header_fields.h) on arbitrary bytes: the first byte chooses the
// format, the rest is the file.
//
// Beyond what the sanitizers catch (every read of the file must lie inside
// it), a refusal must give one of the statuses with a reason of one line and
// leave the size untouched; a size is never negative; an orientation is 1 to
// 8; a GIF's first frame lies inside its canvas; a HEIF grid has a tile for
// each place, each tile's data and properties inside the file, and its
// tile file holds them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/header_fields.h"
#include "picture/heif_grid.h"

namespace {

constexpr int64_t UNTOUCHED = -77;

const PictureFormat FORMATS[] = {PictureFormat::PNG,  PictureFormat::GIF,  PictureFormat::JPEG,
                                 PictureFormat::TIFF, PictureFormat::WEBP, PictureFormat::HEIF,
                                 PictureFormat::BMP};

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_header_fields: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const PictureFormat format = FORMATS[data[0] % (sizeof FORMATS / sizeof FORMATS[0])];
  const uint8_t* file = data + 1;
  const size_t n = size - 1;

  DeclaredSize declared;
  declared.width = declared.height = UNTOUCHED;
  std::string reason;
  const int status = declared_size(format, file, n, &declared, &reason);
  if (status == 0) {
    if (declared.width < 0 || declared.height < 0) fault("a negative size");
  } else {
    if (status != PICTURE_ERR_HEADER_DAMAGED && status != PICTURE_ERR_HEADER_CUT_SHORT) fault("an unknown status");
    if (declared.width != UNTOUCHED || declared.height != UNTOUCHED) fault("a refusal set the size");
    if (reason.empty() || reason.find('\n') != std::string::npos) fault("no reason of one line");
  }

  const int orientation = exif_orientation(format, file, n);
  if (orientation < 1 || orientation > 8) fault("an orientation outside 1..8");

  GifFrame frame;
  if (format == PictureFormat::GIF && gif_first_frame(file, n, &frame) == 0) {
    if (frame.left + frame.width > frame.canvas_width || frame.top + frame.height > frame.canvas_height) {
      fault("a frame beyond its canvas");
    }
  }
  HeifGrid grid;
  if (format == PictureFormat::HEIF && read_heif_grid(file, n, &grid, &reason) == HEIF_GRID_READ) {
    if (grid.tiles.size() != static_cast<size_t>(grid.columns) * grid.rows) fault("a grid place without a tile");
    if (grid.orientation < 1 || grid.orientation > 8) fault("a grid orientation outside 1..8");
    std::vector<uint8_t> tile_file;
    for (size_t i = 0; i < grid.tiles.size(); ++i) {
      size_t bytes = 0;
      for (const auto* list : {&grid.tiles[i].data, &grid.tiles[i].properties}) {
        for (const HeifExtent& e : *list) {
          if (e.offset > n || e.length > n - e.offset) fault("a tile's bytes outside the file");
          bytes += e.length;
        }
      }
      heif_tile_file(file, grid, i, &tile_file);
      if (tile_file.size() < bytes) fault("a tile file without its tile");
    }
  }
  return 0;
}
