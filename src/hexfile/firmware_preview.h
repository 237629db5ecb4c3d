// SPDX-License-Identifier: MIT
// A firmware file's startup image read back into the picture the device
// shows: the image's records (image_records.h), their bytes as words low
// byte first, the words checked and decoded (screen/startup_decode.h), each
// pixel word widened to 8 bits a channel. Corvane's output and the device's
// own firmware file are read alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"
#include "screen/startup_decode.h"

// Something to tell about the file: its text, and the line of the file it
// belongs to (0 for the file as a whole).
struct PreviewNote {
  int64_t line = 0;
  std::string text;
};

struct FirmwarePreview {
  HexImage records;      // the image's records, as read
  StartupStats stats;    // what the word stream was made of
  DecodedImage picture;  // what the device shows
};

// Reads the image from the start of the firmware text. Returns 0 with
// *preview filled, or -1 once a fault stops it. Either way `notes` receives,
// in order, a warning for each header word that differs from the fixed ones
// and then, on failure, the fault (the first fault of the records, a
// record byte left over from a whole word, the first fault of the words, or
// no memory).
int read_firmware_preview(TemplateReader& in, FirmwarePreview* preview,
                          std::vector<PreviewNote>* notes);
