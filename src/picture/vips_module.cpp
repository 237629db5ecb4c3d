// SPDX-License-Identifier: MIT
// corvane-fit's libvips module (vips_module.h): one loader for each format
// on the list, everything else blocked; the SVG check before an SVG is
// drawn; the picture streamed out row by row as it is decoded.
#include <libheif/heif.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "picture/heif_grid.h"
#include "picture/picture.h"
#include "picture/signature.h"
#include "picture/svg_check.h"
#include "picture/vips_module.h"

namespace {

// Owns one reference to a VipsImage.
struct Image {
  VipsImage* p = nullptr;
  Image() = default;
  ~Image() { reset(nullptr); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  void reset(VipsImage* q) {
    if (p != nullptr) g_object_unref(p);
    p = q;
  }
};

// Set when libvips reports, as a warning only, that a part of the picture
// could not be decoded. The warning may come from one of its threads.
std::atomic<bool> tile_failed{false};

void quiet(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  if (message != nullptr && std::strstr(message, "error in tile") != nullptr) tile_failed = true;
}

// Once a process: start libvips, block every loader that was not chosen
// from the list (the ones libvips calls untrusted among them), and keep its
// warnings off stderr, where corvane-fit prints one message.
int start_vips() {
  static const int status = [] {
    if (VIPS_INIT("corvane-fit") != 0) return -1;
    vips_block_untrusted_set(TRUE);
    // The two loaders on the list that libvips calls untrusted: an SVG from
    // memory, a BMP from the copy in the temporary folder.
    vips_operation_block_set("VipsForeignLoadSvgBuffer", FALSE);
    vips_operation_block_set("VipsForeignLoadMagickFile", FALSE);
    vips_cache_set_max(0);
    // With more than one worker, libvips 8.14 may lose the error of a
    // truncated file and return a picture with the rest filled in; one
    // worker reports it every time, and decoding is sequential anyway.
    vips_concurrency_set(1);
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      quiet, nullptr);
    return 0;
  }();
  return status;
}

// libvips' error text as one line: its lines joined by "; ", no full stop.
std::string vips_reason() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  std::string line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string part = text.substr(from, to - from);
    // ImageMagick's messages end in " `name' @ error/file.c/Function/line".
    const size_t where = part.find(" `");
    if (where != std::string::npos && part.find("' @ ", where) != std::string::npos) {
      part.erase(where);
    }
    while (!part.empty() && (part.back() == ' ' || part.back() == '.' || part.back() == '\r')) {
      part.pop_back();
    }
    if (!part.empty() && line.find(part) == std::string::npos) {
      if (!line.empty()) line += "; ";
      line += part;
    }
    from = to + 1;
  }
  return line.empty() ? "the file is damaged or cut short" : line;
}

// The most an SVG, read into memory, may take; and a BMP, copied into the
// temporary folder for the other reader (which reads a file without holding
// it in memory): the largest allowed at 4 bytes a pixel, with its headers.
constexpr size_t MAX_BUFFERED_SVG = size_t{64} << 20;
constexpr size_t MAX_COPIED_BMP = 4 * static_cast<size_t>(MAX_INPUT_PIXELS) + (size_t{1} << 20);
constexpr size_t READ_CHUNK = size_t{1} << 20;

// The decoder's temporary folder, from corvane_vips_start.
std::string temp_folder;

// ImageMagick's policy for the other BMP reader: BMP alone, no delegate, no
// indirect file; limits that let through every picture within corvane-fit's
// bounds (65,535 on a side, 100 million pixels), its pixel cache on the disk
// (in the decoder's temporary folder) beyond 128 MiB, never mapped, one
// thread. It is read before the system's, whose limits it overrides.
constexpr const char* MAGICK_POLICY =
    "<policymap>\n"
    "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
    "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
    "  <policy domain=\"resource\" name=\"area\" value=\"100MP\"/>\n"
    "  <policy domain=\"resource\" name=\"memory\" value=\"128MiB\"/>\n"
    "  <policy domain=\"resource\" name=\"map\" value=\"0\"/>\n"
    "  <policy domain=\"resource\" name=\"disk\" value=\"2GiB\"/>\n"
    "  <policy domain=\"resource\" name=\"thread\" value=\"1\"/>\n"
    "  <policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>\n"
    "  <policy domain=\"filter\" rights=\"none\" pattern=\"*\"/>\n"
    "  <policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>\n"
    "  <policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>\n"
    "  <policy domain=\"coder\" rights=\"read\" pattern=\"{BMP,BMP2,BMP3}\"/>\n"
    "</policymap>\n";

// The picture's bytes, as the module reads them.
struct Input {
  const VipsModuleCalls* calls;
  int descriptor;
};

gint64 read_input(VipsSourceCustom*, void* buffer, gint64 length, gpointer user) {
  const Input* input = static_cast<const Input*>(user);
  const int64_t n = input->calls->read(input->calls->context, static_cast<uint8_t*>(buffer),
                                       static_cast<size_t>(length));
  return n < 0 ? -1 : n;
}

VipsSource* open_source(const Input& input) {
  if (input.descriptor >= 0) return vips_source_new_from_descriptor(input.descriptor);
  VipsSourceCustom* custom = vips_source_custom_new();
  if (custom == nullptr) return nullptr;
  g_signal_connect(custom, "read", G_CALLBACK(read_input), const_cast<Input*>(&input));
  return VIPS_SOURCE(custom);
}

// Owns one reference to a source.
struct Source {
  VipsSource* p = nullptr;
  ~Source() {
    if (p != nullptr) g_object_unref(p);
  }
};

// All the bytes, up to `limit`: 0, or -1 when they are more or cannot be read.
int read_all(const Input& input, size_t limit, std::vector<uint8_t>* data, std::string* why) {
  for (;;) {
    const size_t have = data->size();
    if (have > limit) {
      *why = "the file is larger than any picture read here (" + std::to_string(limit >> 20) + " MiB)";
      return -1;
    }
    data->resize(have + READ_CHUNK);
    const int64_t n = input.calls->read(input.calls->context, data->data() + have, READ_CHUNK);
    if (n < 0) {
      *why = "the file cannot be read";
      return -1;
    }
    data->resize(have + static_cast<size_t>(n));
    if (n == 0) return 0;
  }
}

// All the bytes, up to `limit`, into the file `path`: 0, or -1.
int copy_all(const Input& input, size_t limit, const std::string& path, std::string* why) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *why = "the decoder's temporary folder cannot be written";
    return -1;
  }
  std::vector<uint8_t> chunk(READ_CHUNK);
  size_t total = 0;
  int status = 0;
  for (;;) {
    const int64_t n = input.calls->read(input.calls->context, chunk.data(), chunk.size());
    if (n < 0) {
      *why = "the file cannot be read";
      status = -1;
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (total > limit) {
      *why = "the file is larger than any picture read here (" + std::to_string(limit >> 20) + " MiB)";
      status = -1;
      break;
    }
    if (std::fwrite(chunk.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
      *why = "the decoder's temporary folder cannot be written";
      status = -1;
      break;
    }
  }
  if (std::fclose(file) != 0 && status == 0) {
    *why = "the decoder's temporary folder cannot be written";
    status = -1;
  }
  return status;
}

// What a loader is given besides the data.
struct LoadOptions {
  int shrink = 1;
  double scale = 1;
};

// A source loader, lazily: only the header is read until pixels are asked for.
VipsImage* load_source(PictureFormat format, VipsSource* source, const LoadOptions& o) {
  VipsImage* out = nullptr;
  const VipsAccess access = VIPS_ACCESS_SEQUENTIAL;
  const VipsFailOn fail = VIPS_FAIL_ON_TRUNCATED;
  int status = -1;
  switch (format) {
    case PictureFormat::JPEG:
      status = vips_jpegload_source(source, &out, "access", access, "fail_on", fail, "shrink",
                                    o.shrink, nullptr);
      break;
    case PictureFormat::PNG:
      status = vips_pngload_source(source, &out, "access", access, "fail_on", fail, nullptr);
      break;
    case PictureFormat::WEBP:
      status = vips_webpload_source(source, &out, "access", access, "fail_on", fail, "scale",
                                    1.0 / o.shrink, nullptr);
      break;
    case PictureFormat::TIFF:
      status = vips_tiffload_source(source, &out, "access", access, "fail_on", fail, nullptr);
      break;
    case PictureFormat::HEIF:  // from memory (load_heif)
    case PictureFormat::GIF:  // read by the decoder itself (gif_stream.h)
    case PictureFormat::SVG:
    case PictureFormat::BMP:
    case PictureFormat::UNKNOWN:
      vips_error("corvane-fit", "%s", "no loader");
      break;
  }
  if (status != 0 && out != nullptr) {
    g_object_unref(out);
    out = nullptr;
  }
  return out;
}

// An SVG from memory, drawn at `scale`.
VipsImage* load_svg(const std::vector<uint8_t>& data, const LoadOptions& o) {
  void* buf = const_cast<uint8_t*>(data.data());
  VipsImage* out = nullptr;
  const int status = vips_svgload_buffer(buf, data.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                         "fail_on", VIPS_FAIL_ON_TRUNCATED, "scale", o.scale,
                                         nullptr);
  if (status != 0 && out != nullptr) {
    g_object_unref(out);
    out = nullptr;
  }
  return out;
}

// A BMP that corvane's own loader does not take, through ImageMagick, from
// its copy in the temporary folder.
VipsImage* load_bmp(const std::string& path) {
  VipsImage* out = nullptr;
  const int status = vips_magickload(path.c_str(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                     "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
  if (status != 0 && out != nullptr) {
    g_object_unref(out);
    out = nullptr;
  }
  return out;
}

int orientation_of(VipsImage* image) {
  int orientation = 1;
  if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
      vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0) {
    orientation = 1;
  }
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Takes the image through one step, replacing it; -1 when the step failed.
template <typename Step>
int apply(Image& image, Step step) {
  VipsImage* out = nullptr;
  if (step(image.p, &out) != 0) return -1;
  image.reset(out);
  return 0;
}

// sRGB, 8 bits, four bands.
int to_srgba(Image& image) {
  if (vips_image_get_typeof(image.p, VIPS_META_ICC_NAME) != 0) {
    VipsImage* out = nullptr;
    if (vips_icc_transform(image.p, &out, "srgb", "embedded", TRUE, "depth", 8, nullptr) == 0) {
      image.reset(out);
    } else {
      vips_error_clear();  // a broken profile: the colours are taken as they are
    }
  }
  if (image.p->Bands <= 2 && image.p->Type != VIPS_INTERPRETATION_B_W &&
      image.p->Type != VIPS_INTERPRETATION_GREY16) {
    if (apply(image, [](VipsImage* in, VipsImage** out) {
          return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_B_W, nullptr);
        }) != 0) {
      return -1;
    }
  }
  if (apply(image, [](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
      }) != 0) {
    return -1;
  }
  if (image.p->BandFmt != VIPS_FORMAT_UCHAR &&
      apply(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }) != 0) {
    return -1;
  }
  if (image.p->Bands == 3 && apply(image, [](VipsImage* in, VipsImage** out) {
        return vips_bandjoin_const1(in, out, 255, nullptr);
      }) != 0) {
    return -1;
  }
  if (image.p->Bands > 4 && apply(image, [](VipsImage* in, VipsImage** out) {
        return vips_extract_band(in, out, 0, "n", 4, nullptr);
      }) != 0) {
    return -1;
  }
  if (image.p->Bands != 4) {
    vips_error("corvane-fit", "%d bands where colours and alpha were expected", image.p->Bands);
    return -1;
  }
  return 0;
}

int fail(const std::string& why, char* reason, size_t reason_size) {
  if (reason_size > 0) {
    const size_t n = std::min(why.size(), reason_size - 1);
    std::memcpy(reason, why.data(), n);
    reason[n] = '\0';
  }
  return -1;
}

// Hands the rows of a region on, whole rows back to back.
int write_rows(VipsRegion* region, VipsRect* area, void* a) {
  const VipsModuleCalls* calls = static_cast<const VipsModuleCalls*>(a);
  const size_t row_bytes = 4 * static_cast<size_t>(area->width);
  if (static_cast<size_t>(VIPS_REGION_LSKIP(region)) == row_bytes) {
    return calls->rows(calls->context, VIPS_REGION_ADDR(region, area->left, area->top), area->height);
  }
  for (int y = 0; y < area->height; ++y) {
    if (calls->rows(calls->context, VIPS_REGION_ADDR(region, area->left, area->top + y), 1) != 0) {
      return -1;
    }
  }
  return 0;
}

// ---- HEIF grids, a row of tiles at a time (heif_grid.h).

// The most a HEIF file may be: it is held in memory while its tiles are
// decoded. A 200-megapixel photograph is a few tens of MiB.
constexpr size_t MAX_HEIF_FILE = size_t{160} << 20;

struct HeifContext {
  heif_context* p = heif_context_alloc();
  ~HeifContext() { heif_context_free(p); }
};
struct HeifHandle {
  heif_image_handle* p = nullptr;
  ~HeifHandle() {
    if (p != nullptr) heif_image_handle_release(p);
  }
};
struct HeifImage {
  heif_image* p = nullptr;
  ~HeifImage() {
    if (p != nullptr) heif_image_release(p);
  }
};

// The grid's picture as it is asked for: the row of tiles that holds the
// rows asked for is decoded, tile by tile, into one strip of RGB rows.
struct GridPicture {
  const std::vector<uint8_t>* file = nullptr;
  HeifGrid grid;
  GMutex lock;
  int32_t strip = -1;           // the row of tiles in `pixels`
  std::vector<uint8_t> pixels;  // tile_height rows of width pixels, RGB
  std::vector<uint8_t> tile_file;
};

int heif_failed(const heif_error& e) {
  vips_error("heifload", "%s", e.message != nullptr ? e.message : "the HEIF file cannot be decoded");
  return -1;
}

// Decodes tile `index` of the grid into its place in the strip.
int decode_tile(GridPicture* g, size_t index) {
  const HeifGrid& grid = g->grid;
  heif_tile_file(g->file->data(), grid, index, &g->tile_file);
  HeifContext context;
  HeifHandle handle;
  HeifImage image;
  heif_error e = heif_context_read_from_memory_without_copy(context.p, g->tile_file.data(),
                                                           g->tile_file.size(), nullptr);
  if (e.code == heif_error_Ok) e = heif_context_get_primary_image_handle(context.p, &handle.p);
  if (e.code == heif_error_Ok) {
    e = heif_decode_image(handle.p, &image.p, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr);
  }
  if (e.code != heif_error_Ok) return heif_failed(e);
  int stride = 0;
  const uint8_t* rows = heif_image_get_plane_readonly(image.p, heif_channel_interleaved, &stride);
  if (rows == nullptr || heif_image_get_width(image.p, heif_channel_interleaved) != grid.tile_width ||
      heif_image_get_height(image.p, heif_channel_interleaved) != grid.tile_height) {
    vips_error("heifload", "%s", "a tile of the grid is not of the grid's tile size");
    return -1;
  }
  const int32_t column = static_cast<int32_t>(index % grid.columns);
  const int32_t x = column * grid.tile_width;
  const int32_t w = std::min(grid.tile_width, grid.width - x);
  const int32_t h = std::min(grid.tile_height, grid.height - g->strip * grid.tile_height);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(g->pixels.data() + (static_cast<size_t>(y) * grid.width + x) * 3,
                rows + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 3);
  }
  return 0;
}

int decode_strip(GridPicture* g, int32_t strip) {
  g->strip = strip;
  for (int32_t c = 0; c < g->grid.columns; ++c) {
    if (decode_tile(g, static_cast<size_t>(strip) * g->grid.columns + c) != 0) {
      g->strip = -1;
      return -1;
    }
  }
  return 0;
}

int generate_grid(VipsRegion* out, void*, void* a, void*, gboolean*) {
  GridPicture* g = static_cast<GridPicture*>(a);
  const VipsRect& r = out->valid;
  g_mutex_lock(&g->lock);
  int status = 0;
  for (int y = r.top; y < r.top + r.height && status == 0; ++y) {
    const int32_t strip = y / g->grid.tile_height;
    if (strip != g->strip) status = decode_strip(g, strip);
    if (status == 0) {
      const size_t row = static_cast<size_t>(y - strip * g->grid.tile_height) * g->grid.width;
      std::memcpy(VIPS_REGION_ADDR(out, r.left, y), g->pixels.data() + (row + r.left) * 3,
                  static_cast<size_t>(r.width) * 3);
    }
  }
  g_mutex_unlock(&g->lock);
  return status;
}

void free_grid(VipsImage*, GridPicture* g) {
  g_mutex_clear(&g->lock);
  delete g;
}

// The primary image of the HEIF file into *out when it is a grid decoded
// here (8 bits, no alpha); *out stays null when it is not. 0, or -1.
int load_heif_grid(const std::vector<uint8_t>& file, VipsImage** out) {
  *out = nullptr;
  HeifGrid grid;
  std::string why;
  const int read = read_heif_grid(file.data(), file.size(), &grid, &why);
  if (read == HEIF_NOT_GRID) return 0;
  if (read != HEIF_GRID_READ) {
    vips_error("heifload", "%s", why.c_str());
    return -1;
  }
  HeifContext context;
  HeifHandle handle;
  heif_error e = heif_context_read_from_memory_without_copy(context.p, file.data(), file.size(), nullptr);
  if (e.code == heif_error_Ok) e = heif_context_get_primary_image_handle(context.p, &handle.p);
  if (e.code != heif_error_Ok) return heif_failed(e);
  if (heif_image_handle_has_alpha_channel(handle.p) ||
      heif_image_handle_get_luma_bits_per_pixel(handle.p) != 8) {
    return 0;
  }
  VipsImage* image = vips_image_new();
  vips_image_init_fields(image, grid.width, grid.height, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
  vips_image_set_int(image, VIPS_META_ORIENTATION, grid.orientation);
  const size_t profile = heif_image_handle_get_raw_color_profile_size(handle.p);
  if (profile > 0) {
    std::vector<uint8_t> icc(profile);
    if (heif_image_handle_get_raw_color_profile(handle.p, icc.data()).code == heif_error_Ok) {
      vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, icc.data(), icc.size());
    }
  }
  GridPicture* g = new GridPicture;
  g->file = &file;
  g->grid = std::move(grid);
  g_mutex_init(&g->lock);
  g->pixels.resize(static_cast<size_t>(g->grid.width) * g->grid.tile_height * 3);
  g_signal_connect(image, "close", G_CALLBACK(free_grid), g);
  if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0 ||
      vips_image_generate(image, nullptr, generate_grid, nullptr, g, nullptr) != 0) {
    g_object_unref(image);
    return -1;
  }
  *out = image;
  return 0;
}

VipsImage* load_heif(const std::vector<uint8_t>& file) {
  VipsImage* out = nullptr;
  if (load_heif_grid(file, &out) != 0 || out != nullptr) return out;
  void* buf = const_cast<uint8_t*>(file.data());
  if (vips_heifload_buffer(buf, file.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                           VIPS_FAIL_ON_TRUNCATED, nullptr) != 0 &&
      out != nullptr) {
    g_object_unref(out);
    out = nullptr;
  }
  return out;
}

std::string svg_refusal(const SvgCheck& check) {
  switch (check.verdict) {
    case SvgVerdict::OUTSIDE: return "the SVG refers to something outside it (" + check.what + ")";
    case SvgVerdict::TOO_MANY:
      return "the SVG has more than " + std::to_string(MAX_SVG_ELEMENTS) + " elements";
    case SvgVerdict::NOT_XML: return "the SVG is not well-formed XML (" + check.what + ")";
    case SvgVerdict::TOO_LARGE:
    case SvgVerdict::OK: break;
  }
  return check.what;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int corvane_vips_start(const char* folder_path,
                                                                        char* reason,
                                                                        size_t reason_size) {
  // Before libvips starts: the libraries read these once.
  const std::string folder = folder_path;
  temp_folder = folder;
  for (const char* name : {"TMPDIR", "MAGICK_TEMPORARY_PATH", "MAGICK_CONFIGURE_PATH", "HOME",
                           "XDG_CACHE_HOME"}) {
    g_setenv(name, folder.c_str(), TRUE);
  }
  g_setenv("OMP_NUM_THREADS", "1", TRUE);
  const std::string policy = folder + "/policy.xml";
  if (!g_file_set_contents(policy.c_str(), MAGICK_POLICY, -1, nullptr)) {
    return fail("the decoder's temporary folder cannot be written", reason, reason_size);
  }
  if (start_vips() != 0) return fail(vips_reason(), reason, reason_size);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int corvane_vips_decode(
    int format_number, int descriptor, const VipsModuleCalls* calls, char* reason,
    size_t reason_size) {
  if (start_vips() != 0) return fail(vips_reason(), reason, reason_size);
  const PictureFormat format = static_cast<PictureFormat>(format_number);
  const Input input = {calls, descriptor};
  std::vector<uint8_t> data;
  Source source;
  Image picture;
  std::string why;
  if (format == PictureFormat::SVG) {
    if (read_all(input, MAX_BUFFERED_SVG, &data, &why) != 0) return fail(why, reason, reason_size);
    SvgCheck check;
    if (check_svg(data.data(), data.size(), MAX_INPUT_SIDE, MAX_STORED_PIXELS, &check) != 0) {
      fail(svg_refusal(check), reason, reason_size);
      return check.verdict == SvgVerdict::TOO_LARGE ? VIPS_MODULE_TOO_LARGE : VIPS_MODULE_FAILED;
    }
    picture.reset(load_svg(data, LoadOptions{}));
  } else if (format == PictureFormat::HEIF) {
    if (read_all(input, MAX_HEIF_FILE, &data, &why) != 0) return fail(why, reason, reason_size);
    picture.reset(load_heif(data));
  } else if (format == PictureFormat::BMP) {
    const std::string copy = temp_folder + "/picture.bmp";
    if (copy_all(input, MAX_COPIED_BMP, copy, &why) != 0) return fail(why, reason, reason_size);
    picture.reset(load_bmp(copy));
  } else {
    source.p = open_source(input);
    if (source.p == nullptr) return fail(vips_reason(), reason, reason_size);
    picture.reset(load_source(format, source.p, LoadOptions{}));
  }
  if (picture.p == nullptr) return fail(vips_reason(), reason, reason_size);

  // The header first: nothing is decoded yet.
  VipsModuleHeader header = {picture.p->Xsize, picture.p->Ysize, orientation_of(picture.p)};
  VipsModulePlan plan = {1, 1};
  if (calls->plan(calls->context, &header, &plan) != 0) return VIPS_MODULE_STOPPED;
  LoadOptions options;
  options.shrink = plan.shrink;
  options.scale = plan.scale;
  if (format == PictureFormat::SVG && plan.scale != 1) {
    picture.reset(load_svg(data, options));
  } else if ((format == PictureFormat::JPEG || format == PictureFormat::WEBP) && plan.shrink > 1) {
    picture.reset(load_source(format, source.p, options));
  }
  if (picture.p == nullptr || to_srgba(picture) != 0) return fail(vips_reason(), reason, reason_size);
  if (calls->begin(calls->context, picture.p->Xsize, picture.p->Ysize) != 0) {
    return VIPS_MODULE_STOPPED;
  }
  tile_failed = false;
  const int sunk = vips_sink_disc(picture.p, write_rows, const_cast<VipsModuleCalls*>(calls));
  if (sunk != 0 || tile_failed) return fail(vips_reason(), reason, reason_size);
  return 0;
}
