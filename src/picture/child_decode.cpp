// SPDX-License-Identifier: MIT
// decode_picture through corvane-fit's decoder, a process of its own
// (decoder.h), bounded in memory, time and reach; its answer is read as it
// comes and trusted in nothing (pixel_stream.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/child.h"
#include "base/module.h"
#include "base/platform.h"
#include "fit/fit.h"
#include "picture/decode.h"
#include "picture/decoder.h"
#include "picture/pixel_stream.h"
#include "picture/vips_module.h"

namespace {

std::string module_override;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The decoder: beside the module given to picture_use_module, else beside
// the program (a build tree), else in the installed module folder, found
// from the program's folder (a relocated installation) or at its path.
// Empty, with the last place looked at, when there is none.
std::string find_decoder(std::string* looked_at) {
  std::vector<std::string> folders;
  if (!module_override.empty()) {
    folders.push_back(folder_of(module_override));
  } else {
    const std::string program = platform_program_folder();
    if (!program.empty()) {
      folders.push_back(program);
      folders.push_back(program + "/" CORVANE_MODULE_FROM_PROGRAM);
    }
    folders.push_back(folder_of(CORVANE_MODULE_INSTALLED));
  }
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + DECODER_FILE;
    if (platform_can_run(path)) return path;
  }
  *looked_at = folders.back() + "/" + DECODER_FILE;
  return "";
}

// Ends the child however decode_picture returns.
struct Run {
  ChildTarget child;
  int head = -1;
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (head >= 0) platform_close(head);
    if (child.folder >= 0 || child.pid > 0) platform_child_finish(&child, true);
  }
};

int64_t read_child(void* context, uint8_t* dst, size_t n) {
  return platform_child_read(static_cast<ChildTarget*>(context), dst, n);
}

// The decoder's environment: nothing of the user's but where its libraries
// are; the module sets the rest (decoder_main.cpp).
std::vector<std::string> decoder_environment() {
  std::vector<std::string> env = {"MALLOC_ARENA_MAX=2"};  // threads' arenas stay within its memory
  if (const char* libraries = std::getenv("LD_LIBRARY_PATH")) {
    env.push_back(std::string("LD_LIBRARY_PATH=") + libraries);
  }
  return env;
}

// The zoom for the decoder's command line: 17 significant digits read back
// as the same number, and a zoom of 1 to 8 is never written with an
// exponent, which parse_zoom refuses.
std::string zoom_text(double zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", zoom);
  return text;
}

int unreadable(std::string* reason, const std::string& why) {
  *reason = why;
  return PICTURE_ERR_UNREADABLE;
}

}  // namespace

bool picture_formats_available() { return true; }

PictureDecoders picture_decoders() { return PictureDecoders::LIBVIPS; }

void picture_use_module(const char* path) { module_override = path; }

int decode_picture(PictureFormat format, PictureInput& input, const Placement& placement,
                   RgbaImage* image, PictureInfo* info, std::string* reason) {
  std::string looked_at;
  const std::string decoder = find_decoder(&looked_at);
  if (decoder.empty()) {
    return unreadable(reason, std::string("its decoder ") + DECODER_FILE +
                                  " cannot be found (looked beside the program and at " +
                                  looked_at + ")");
  }
  Run run;
  if (platform_child_folder(&run.child) != 0) {
    return unreadable(reason, "the decoder's temporary folder cannot be made (TMPDIR)");
  }
  if (!input.seekable) {
    run.head = platform_child_file(&run.child, input.head.data(), input.head.size());
    if (run.head < 0) return unreadable(reason, "the decoder's temporary folder cannot be written");
  }
  const std::vector<std::string> args = {
      decoder, run.child.folder_path, picture_format_name(format), fit_mode_name(placement.mode),
      std::to_string(placement.width), std::to_string(placement.height), zoom_text(placement.zoom),
      input.seekable ? "file" : "stream"};
  ChildLimits limits;
  limits.memory_bytes = DECODER_MEMORY_MIB << 20;
  limits.cpu_seconds = DECODER_CPU_SECONDS;
  limits.wall_seconds = DECODER_WALL_SECONDS;
  limits.file_bytes = DECODER_FILE_BYTES;
  if (platform_child_start(&run.child, decoder, args, decoder_environment(), input.fd, run.head,
                           limits) != 0) {
    return unreadable(reason, std::string("its decoder ") + decoder + " cannot be started");
  }
  platform_close(run.head);
  run.head = -1;

  StreamBounds bounds;
  bounds.max_side = MAX_INPUT_SIDE;
  bounds.max_stored_pixels = stored_pixel_bound(format == PictureFormat::BMP);
  bounds.max_sent_pixels = MAX_INPUT_PIXELS;
  bounds.sent_within_stored = format != PictureFormat::SVG;
  RgbaImage picture;
  PictureInfo got;
  std::string why;
  const int status = read_pixel_stream(read_child, &run.child, bounds, &picture, &got, &why);
  const ChildLimits applied = run.child.limits;
  // A reader that gives up stops the decoder; one that reached the end of
  // the answer waits for it to end.
  const ChildStatus end = platform_child_finish(
      &run.child, status == PICTURE_ERR_STREAM_MALFORMED || status == PICTURE_ERR_STREAM_NO_MEMORY);

  if (end.end == ChildEnd::CPU_TIME) {
    return unreadable(reason, "decoding took longer than " + std::to_string(applied.cpu_seconds) + " s");
  }
  if (end.end == ChildEnd::WALL_TIME) {
    return unreadable(reason, "decoding took longer than " + std::to_string(applied.wall_seconds) + " s");
  }
  if (status == PICTURE_ERR_STREAM_MALFORMED) {
    return unreadable(reason, "the decoder's answer is malformed (" + why + ")");
  }
  if (status == PICTURE_ERR_NOMEM ||
      (end.end == ChildEnd::EXITED && end.code == DECODER_EXIT_NO_MEMORY)) {
    return unreadable(reason, "decoding needs more than " +
                                  std::to_string(applied.memory_bytes >> 20) + " MiB");
  }
  if (status == PICTURE_ERR_TOO_LARGE) {
    info->width = got.width;
    info->height = got.height;
    *reason = why;
    return PICTURE_ERR_TOO_LARGE;
  }
  if (status == PICTURE_ERR_UNREADABLE) return unreadable(reason, why);
  if (end.end == ChildEnd::SIGNALLED) {
    return unreadable(reason, "the decoder crashed (" + platform_signal_name(end.code) + ")");
  }
  if (status == PICTURE_ERR_STREAM_NO_MEMORY) return PICTURE_ERR_NOMEM;
  if (status != 0) return unreadable(reason, "the decoder's answer is incomplete (" + why + ")");
  if (end.end != ChildEnd::EXITED || end.code != 0) {
    return unreadable(reason, "the decoder ended with status " + std::to_string(end.code));
  }
  if (orient_picture(&picture, got.orientation) != 0) return PICTURE_ERR_NOMEM;
  *image = std::move(picture);
  info->width = got.width;
  info->height = got.height;
  info->format = picture_format_name(format);
  info->orientation = got.orientation;
  return 0;
}
