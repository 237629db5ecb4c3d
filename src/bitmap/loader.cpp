// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <limits>

#include "bitmap/bitmap.h"
#include "bitmap/color_table.h"
#include "bitmap/headers.h"
#include "bitmap/rows.h"

namespace {

constexpr uint16_t SIGNATURE_BM = 0x4D42;
constexpr uint16_t SIGNATURE_CI = 0x4943;
constexpr uint16_t SIGNATURE_CP = 0x5043;
constexpr uint32_t MAX_DEPTH = 32;
constexpr uint32_t MAX_COMPRESSION = 4;  // the highest scheme a BMP header names
// The longest info header whose bytes 40 to 63 are the OS/2 2.x fields; in a
// longer one (the Windows version 4 and 5 headers) they hold the colour masks
// and the colour space, which no range test applies to.
constexpr uint32_t OS2_HEADER_BYTES = 64;

bool accepted_signature(uint16_t type) {
  return type == SIGNATURE_BM || type == SIGNATURE_CI || type == SIGNATURE_CP;
}

// The range tests, in their order of precedence.
int check_ranges(const BitmapInfoHeader& info, uint32_t depth) {
  if (depth > MAX_DEPTH) return BMP_ERR_HEADER;
  if (info.compression > MAX_COMPRESSION) return BMP_ERR_HEADER;
  if (info.header_size <= OS2_HEADER_BYTES) {
    if (info.recording != 0) return BMP_ERR_HEADER;
    if (info.color_encoding != 0) return BMP_ERR_HEADER;
  }
  if (info.width < 1) return BMP_ERR_HEADER;
  if (info.height == 0) return BMP_ERR_HEADER;
  if (info.height == INT32_MIN) return BMP_ERR_HEADER;  // no positive row count
  return 0;
}

// The format tests: what a sound header may describe that is not decoded.
int check_format(const BitmapInfoHeader& info) {
  if (info.planes > 1) return BMP_ERR_FORMAT;
  if (!decodable_depth(info.bit_count)) return BMP_ERR_FORMAT;
  if (info.compression != 0) return BMP_ERR_FORMAT;
  return 0;
}

// Depths 16 and 24 hold their colours directly; every lower one (0 included,
// for a header of no planes) indexes a table of 2^depth entries.
bool uses_color_table(uint32_t depth) { return depth < 16; }

// Size in bytes of the pixel buffer, or false when it cannot be represented
// as the size of one object.
bool pixel_buffer_bytes(int32_t width, int32_t height, size_t* bytes) {
  uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > static_cast<uint64_t>(PTRDIFF_MAX) / 3) return false;
  *bytes = static_cast<size_t>(pixels * 3);
  return true;
}

// True when a file of known length ends before the last pixel byte of its
// rows: decoding would fail with BMP_ERR_READ, so the buffer is not worth
// allocating. The last row's pad may be missing.
bool rows_cut_short(ByteStream& in, uint32_t pixel_offset, int32_t width, int32_t height,
                    uint32_t depth) {
  uint64_t length;
  if (!decodable_depth(depth) || !in.size(&length)) return false;
  int32_t d = static_cast<int32_t>(depth);
  uint64_t row = row_pixel_bytes(width, d);
  uint64_t stride = row_stride_bytes(width, d);
  uint64_t rows_end = pixel_offset + stride * static_cast<uint64_t>(height - 1) + row;
  return length < rows_end;
}

bool too_large(const BitmapWanted& wanted, int32_t width, int32_t height) {
  if (wanted.max_side > 0 && (width > wanted.max_side || height > wanted.max_side)) return true;
  return wanted.max_pixels > 0 &&
         static_cast<int64_t>(width) * static_cast<int64_t>(height) > wanted.max_pixels;
}

bool other_size(const BitmapWanted& wanted, int32_t width, int32_t height) {
  return wanted.width > 0 && (width != wanted.width || height != wanted.height);
}

}  // namespace

int load_bitmap(ByteStream& in, DecodedImage* image, const BitmapWanted& wanted,
                BitmapSize* declared) {
  BitmapFileHeader file;
  int status = read_file_header(in, &file);
  if (status != 0) return status;
  if (!accepted_signature(file.type)) return BMP_ERR_SIGNATURE;

  BitmapInfoHeader info;
  status = read_info_header(in, &info);
  if (status != 0) return status;

  const uint32_t depth = static_cast<uint32_t>(info.bit_count) * info.planes;
  status = check_ranges(info, depth);
  if (status != 0) return status;
  const bool bottom_up = info.height > 0;
  const int32_t height = bottom_up ? info.height : -info.height;
  status = check_format(info);
  if (status != 0) return status;
  if (declared != nullptr) *declared = {info.width, height};
  if (too_large(wanted, info.width, height)) return BMP_ERR_TOO_LARGE;
  // A bitmap of another size is checked through one row's memory.
  const bool keep = !other_size(wanted, info.width, height);

  ColorTable table;
  if (uses_color_table(depth)) {
    table.count = int32_t{1} << depth;
    table.entries = allocate_zeroed<uint8_t>(3 * static_cast<size_t>(table.count));
    if (!table.entries) return BMP_ERR_NOMEM_TABLE;
    int32_t entry_size = info.header_size > CORE_HEADER_BYTES ? 4 : 3;
    status = read_color_table(in, table.entries.get(), table.count, entry_size);
    if (status != 0) return status;
  }
  const uint64_t after_table = in.tell();

  size_t bytes;
  if (!pixel_buffer_bytes(info.width, height, &bytes)) return BMP_ERR_NOMEM_PIXELS;
  if (rows_cut_short(in, file.pixel_offset, info.width, height, depth)) return BMP_ERR_READ;
  if (!keep) {
    // Decoding fails only where the data ends, so reading the rows through
    // gives its verdict without a row of pixels, however wide.
    status = in.seek(file.pixel_offset);
    if (status == 0) status = pass_over_rows(in, info.width, height, static_cast<int32_t>(depth));
    return status != 0 ? status : BMP_ERR_OTHER_SIZE;
  }
  Block<uint8_t> pixels = allocate_zeroed<uint8_t>(bytes);
  if (!pixels) return BMP_ERR_NOMEM_PIXELS;

  status = in.seek(file.pixel_offset);
  if (status != 0) return status;
  // Each row is decoded straight into its place, so a bottom-up image needs
  // no flip afterwards. A depth that decodes nothing leaves the buffer alone
  // (all black either way), so a tiny file never makes the tool touch a huge
  // buffer.
  status = decode_rows(in, pixels.get(), info.width, height, static_cast<int32_t>(depth),
                       uses_color_table(depth) ? &table : nullptr, bottom_up);
  if (status != 0) return status;

  image->pixels = std::move(pixels);
  image->width = info.width;
  image->height = height;
  in.seek(after_table);  // its outcome does not change the result
  return 0;
}

Block<uint8_t> rgba_pixels(const DecodedImage& image) {
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (n > std::numeric_limits<size_t>::max() / 4) return Block<uint8_t>();
  Block<uint8_t> pixels = allocate_zeroed<uint8_t>(4 * n);
  if (!pixels) return pixels;
  const uint8_t* bgr = image.pixels.get();
  uint8_t* rgba = pixels.get();
  for (size_t i = 0; i < n; ++i, bgr += 3, rgba += 4) {
    rgba[0] = bgr[2];
    rgba[1] = bgr[1];
    rgba[2] = bgr[0];
    rgba[3] = 255;
  }
  return pixels;
}
