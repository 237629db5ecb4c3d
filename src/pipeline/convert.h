// SPDX-License-Identifier: MIT
// corvane's conversion, from the bitmap's bytes and the template's to the
// firmware's bytes, as one pipeline that corvane (src/cli/corvane.cpp) and
// the web page (web/corvane_web.cpp) both run:
//
//   1. load_screen_bitmap    the bitmap, read at the screen's size only
//   2. convert_picture       run-length coded and assembled into the
//                            startup image, or refused as too large
//   3. splice_conversion     the template copied with that image in place of
//                            the old one, its rest checked as it goes by
//   4. records_are_image     the written firmware's image records read back
//                            are exactly the image
//
// corvane runs the stages itself, between its files and messages;
// convert_firmware_bytes runs them all in memory, with the screen read back
// from the very bytes it hands over. The stages print nothing and know no
// file names. src/pipeline may use every library module below it (bitmap,
// screen, hexfile; fit for corvane-fit's pipeline beside this one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "base/memory.h"
#include "bitmap/bitmap.h"
#include "bitmap/byte_stream.h"
#include "hexfile/firmware_preview.h"
#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "pipeline/status.h"
#include "screen/startup_image.h"

// Stage 1: loads a bitmap as corvane reads it, its pixels kept only at the
// screen's size, so that a header declaring a huge picture costs nothing.
// CONVERT_OK, CONVERT_ERR_SIZE or CONVERT_ERR_BITMAP; *loader_status is
// load_bitmap's own status and *declared the size its headers declare.
int load_screen_bitmap(ByteStream& stream, DecodedImage* image, int* loader_status,
                       BitmapSize* declared);

// Stage 2's result: the encoder's figures, and the assembled image once the
// picture fits.
struct Conversion {
  EncodeResult encoded;
  StartupImage image;
};

// Stage 2: codes the picture and assembles its startup image. CONVERT_OK;
// CONVERT_ERR_TOO_LARGE with conversion->encoded filled (the 0xCD change
// and the count are known); or CONVERT_ERR_NOMEM.
int convert_picture(const DecodedImage& picture, Conversion* conversion);

// Stage 3: copies the template from `in` into `out` with the image in place
// of the old one (hexfile/splice.h), the rest fed to `rest` when it is
// given, and flushes `out`. CONVERT_OK, or CONVERT_ERR_READ,
// CONVERT_ERR_TEMPLATE or CONVERT_ERR_WRITE, in that order of precedence
// (a template that cannot be read, or is refused, is told as such even when
// the output failed as well).
int splice_conversion(TemplateReader& in, ByteSink& out, const StartupImage& image,
                      TemplateRest* rest);

// Stage 4: true when the records read back from a written firmware
// (hexfile/image_records.h) are exactly the image: from address 0, its
// words low byte first, nothing more.
bool records_are_image(const HexImage& records, const StartupImage& image);

// The whole pipeline in memory.
struct ConvertedFirmware {
  int loader_status = 0;      // load_bitmap's status
  BitmapSize declared;        // the bitmap's size as its headers declare it
  EncodeResult encoded;       // set once the picture was coded
  std::string firmware;       // the firmware file, on success only
  int rest_status = HEX_OK;   // the template's rest (template_rest.h), once spliced
  HexFault rest_fault;
  FirmwarePreview screen;     // read back from `firmware`
  std::vector<PreviewNote> notes;  // the read-back's notes (firmware_preview.h)
};

// Bitmap bytes and template bytes to firmware bytes: the four stages, then
// the screen read back from the firmware as corvane-preview reads it.
// CONVERT_OK with everything filled; otherwise the first stage's fault, with
// what had been learnt by then (CONVERT_ERR_IMAGE: the read-back's notes).
int convert_firmware_bytes(const uint8_t* bitmap, size_t bitmap_size, const uint8_t* firmware,
                           size_t firmware_size, ConvertedFirmware* result);
