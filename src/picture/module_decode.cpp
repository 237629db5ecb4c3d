// SPDX-License-Identifier: MIT
// decode_picture through corvane-fit's libvips module, loaded at the first
// picture that needs it.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/module.h"
#include "picture/decode.h"
#include "picture/vips_module.h"

namespace {

constexpr size_t REASON_SIZE = 512;

// What libjpeg can do while decoding; a WebP is shrunk by the same factors,
// so that both give the same sizes.
constexpr int SHRINKS[] = {8, 4, 2};

std::string module_override;

struct Module {
  VipsHeaderFunction header = nullptr;
  VipsDecodeFunction decode = nullptr;
  std::string looked_in;
};

Module load_module(const std::string& path) {
  Module m;
  m.header = reinterpret_cast<VipsHeaderFunction>(platform_module_symbol(path.c_str(), VIPS_HEADER_SYMBOL));
  m.decode = reinterpret_cast<VipsDecodeFunction>(platform_module_symbol(path.c_str(), VIPS_DECODE_SYMBOL));
  return m;
}

// The module: the one given to picture_use_module, else the one beside the
// program (a build tree), else the installed one, found from the program's
// folder (a relocated installation) or at the installed path.
const Module& module() {
  static const Module found = [] {
    std::vector<std::string> paths;
    if (!module_override.empty()) {
      paths.push_back(module_override);
    } else {
      const std::string folder = platform_program_folder();
      if (!folder.empty()) {
        paths.push_back(folder + "/" + VIPS_MODULE_FILE);
        paths.push_back(folder + "/" CORVANE_MODULE_FROM_PROGRAM "/" + VIPS_MODULE_FILE);
      }
      paths.push_back(CORVANE_MODULE_INSTALLED);
    }
    Module m;
    for (const std::string& path : paths) {
      m = load_module(path);
      if (m.header != nullptr && m.decode != nullptr) return m;
    }
    m.header = nullptr;
    m.decode = nullptr;
    m.looked_in = paths.back();
    return m;
  }();
  return found;
}

// The scale at which placing uses the picture, its zoom included
// (placement_scale), so that placing a picture drawn at it copies it. Not
// for none, whose zoom placing applies to the picture as it comes: an SVG
// placed so is drawn at its own size.
double placed_scale(int32_t width, int32_t height, const Placement& placement) {
  const double shrink = largest_shrink(width, height, placement);
  if (shrink > 1) return 1 / shrink;
  if (placement.mode == FitMode::NONE) return 1;
  return placement_scale(width, height, placement);
}

}  // namespace

bool picture_formats_available() { return true; }

void picture_use_module(const char* path) { module_override = path; }

int decode_picture(PictureFormat format, const std::vector<uint8_t>& data,
                   const Placement& placement, RgbaImage* image, PictureInfo* info,
                   std::string* reason) {
  const Module& m = module();
  if (m.header == nullptr) {
    *reason = std::string("libvips' module ") + VIPS_MODULE_FILE +
              " cannot be loaded (looked beside the program and at " + m.looked_in + ")";
    return PICTURE_ERR_UNREADABLE;
  }
  char why[REASON_SIZE] = "";
  // The header first: nothing is decoded yet.
  VipsModuleHeader header;
  if (m.header(static_cast<int>(format), data.data(), data.size(), &header, why, sizeof why) != 0) {
    *reason = why;
    return PICTURE_ERR_UNREADABLE;
  }
  const int orientation = header.orientation >= 1 && header.orientation <= 8 ? header.orientation : 1;
  const bool turned = orientation >= 5;
  const int32_t upright_width = turned ? header.height : header.width;
  const int32_t upright_height = turned ? header.width : header.height;

  int shrink = 1;
  double scale = 1;
  const double largest = largest_shrink(upright_width, upright_height, placement);
  if (format == PictureFormat::JPEG || format == PictureFormat::WEBP) {
    for (int s : SHRINKS) {
      if (s <= largest) {
        shrink = s;
        break;
      }
    }
  }
  // An SVG is drawn at the size it is placed at; it is that size that must
  // stay within the bound.
  int64_t decoded_width = header.width, decoded_height = header.height;
  if (format == PictureFormat::SVG) {
    scale = placed_scale(upright_width, upright_height, placement);
    decoded_width = std::max<int64_t>(1, static_cast<int64_t>(header.width * scale + 0.5));
    decoded_height = std::max<int64_t>(1, static_cast<int64_t>(header.height * scale + 0.5));
  }
  if (picture_too_large(decoded_width, decoded_height)) {
    info->width = static_cast<int32_t>(std::min<int64_t>(decoded_width, INT32_MAX));
    info->height = static_cast<int32_t>(std::min<int64_t>(decoded_height, INT32_MAX));
    return PICTURE_ERR_TOO_LARGE;
  }

  RgbaImage result;
  uint8_t* pixels = nullptr;
  if (m.decode(static_cast<int>(format), data.data(), data.size(), shrink, scale, &result.width,
               &result.height, &pixels, why, sizeof why) != 0) {
    *reason = why;
    return PICTURE_ERR_UNREADABLE;
  }
  result.pixels.reset(pixels);
  if (orient_picture(&result, orientation) != 0) return PICTURE_ERR_NOMEM;
  *image = std::move(result);
  info->width = header.width;
  info->height = header.height;
  info->format = picture_format_name(format);
  info->orientation = orientation;
  return 0;
}
