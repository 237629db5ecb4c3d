// SPDX-License-Identifier: MIT
// corvane-fit's libvips module (vips_module.h): one loader for each format
// on the list, everything else blocked.
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "picture/decode.h"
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
    // The two loaders on the list that libvips calls untrusted, and only
    // their memory forms.
    vips_operation_block_set("VipsForeignLoadSvgBuffer", FALSE);
    vips_operation_block_set("VipsForeignLoadMagickBuffer", FALSE);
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

// What a loader is given besides the data: a JPEG shrink (1, 2, 4, 8), a
// WebP or SVG scale.
struct LoadOptions {
  int shrink = 1;
  double scale = 1;
};

VipsImage* load(PictureFormat format, const uint8_t* data, size_t n, const LoadOptions& o) {
  void* buf = const_cast<uint8_t*>(data);
  VipsImage* out = nullptr;
  const VipsAccess access = VIPS_ACCESS_SEQUENTIAL;
  const VipsFailOn fail = VIPS_FAIL_ON_TRUNCATED;
  int status = -1;
  switch (format) {
    case PictureFormat::JPEG:
      status = vips_jpegload_buffer(buf, n, &out, "access", access, "fail_on", fail, "shrink",
                                    o.shrink, nullptr);
      break;
    case PictureFormat::PNG:
      status = vips_pngload_buffer(buf, n, &out, "access", access, "fail_on", fail, nullptr);
      break;
    case PictureFormat::WEBP:
      status = vips_webpload_buffer(buf, n, &out, "access", access, "fail_on", fail, "scale",
                                    1.0 / o.shrink, nullptr);
      break;
    case PictureFormat::GIF:
      status = vips_gifload_buffer(buf, n, &out, "access", access, "fail_on", fail, nullptr);
      break;
    case PictureFormat::TIFF:
      status = vips_tiffload_buffer(buf, n, &out, "access", access, "fail_on", fail, nullptr);
      break;
    case PictureFormat::HEIF:
      status = vips_heifload_buffer(buf, n, &out, "access", access, "fail_on", fail, nullptr);
      break;
    case PictureFormat::SVG:
      status = vips_svgload_buffer(buf, n, &out, "access", access, "fail_on", fail, "scale",
                                   o.scale, nullptr);
      break;
    case PictureFormat::BMP:
      status = vips_magickload_buffer(buf, n, &out, "access", access, "fail_on", fail, nullptr);
      break;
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

}  // namespace

extern "C" __attribute__((visibility("default"))) int corvane_vips_header(
    int format, const uint8_t* data, size_t size, VipsModuleHeader* header, char* reason,
    size_t reason_size) {
  if (start_vips() != 0) return fail(vips_reason(), reason, reason_size);
  Image image;
  image.reset(load(static_cast<PictureFormat>(format), data, size, LoadOptions{}));
  if (image.p == nullptr) return fail(vips_reason(), reason, reason_size);
  header->width = image.p->Xsize;
  header->height = image.p->Ysize;
  header->orientation = orientation_of(image.p);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int corvane_vips_decode(
    int format, const uint8_t* data, size_t size, int shrink, double scale, int32_t* width,
    int32_t* height, uint8_t** pixels, char* reason, size_t reason_size) {
  if (start_vips() != 0) return fail(vips_reason(), reason, reason_size);
  LoadOptions options;
  options.shrink = shrink;
  options.scale = scale;
  Image picture;
  picture.reset(load(static_cast<PictureFormat>(format), data, size, options));
  if (picture.p == nullptr || to_srgba(picture) != 0) return fail(vips_reason(), reason, reason_size);
  size_t bytes = 0;
  tile_failed = false;
  void* memory = vips_image_write_to_memory(picture.p, &bytes);
  if (memory != nullptr && tile_failed) {
    g_free(memory);
    memory = nullptr;
  }
  if (memory == nullptr) return fail(vips_reason(), reason, reason_size);
  if (bytes != 4 * static_cast<size_t>(picture.p->Xsize) * static_cast<size_t>(picture.p->Ysize)) {
    g_free(memory);
    return fail("libvips returned a picture of an unexpected size", reason, reason_size);
  }
  // g_malloc is the C library's malloc (GLib 2.46 and later): the caller
  // frees it with free().
  *width = picture.p->Xsize;
  *height = picture.p->Ysize;
  *pixels = static_cast<uint8_t*>(memory);
  return 0;
}
