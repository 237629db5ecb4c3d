// SPDX-License-Identifier: MIT
#include "pipeline/convert.h"

#include <utility>

#include "hexfile/splice.h"

// Turns bitmap and template bytes into firmware bytes through stages that return a status, and the
// in-memory run stops at the first that is not CONVERT_OK. That run hands one picture, then the
// image assembled from it, down the stages and fills the caller's result on the way, so a failed
// run keeps what was learnt. The firmware string is moved into the result only after its records,
// read back, match the image.
int load_screen_bitmap(ByteStream& stream, DecodedImage* image, int* loader_status,
                       BitmapSize* declared) {
  BitmapWanted wanted;
  wanted.width = SCREEN_WIDTH;
  wanted.height = SCREEN_HEIGHT;
  *loader_status = load_bitmap(stream, image, wanted, declared);
  if (*loader_status == BMP_ERR_OTHER_SIZE) return CONVERT_ERR_SIZE;
  return *loader_status == 0 ? CONVERT_OK : CONVERT_ERR_BITMAP;
}

int convert_picture(const DecodedImage& picture, Conversion* conversion) {
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  // The coder writes at most one word a pixel.
  Block<uint16_t> words = allocate_zeroed<uint16_t>(pixels);
  // A null block counts as a lack of memory only when there were pixels to hold.
  if (!words && pixels > 0) return CONVERT_ERR_NOMEM;
  conversion->encoded = encode_startup_image(picture, words.get());
  if (!startup_image_fits(conversion->encoded.count)) return CONVERT_ERR_TOO_LARGE;
  if (build_startup_image(picture.width, picture.height, words.get(), conversion->encoded.count,
                          &conversion->image) != 0) {
    return CONVERT_ERR_NOMEM;
  }
  return CONVERT_OK;
}

int splice_conversion(TemplateReader& in, ByteSink& out, const StartupImage& image,
                      TemplateRest* rest) {
  const int spliced = splice_template(in, out, image, rest);
  // Flushed before the splice's status is looked at, so a flush that fails after a good splice
  // still gives CONVERT_ERR_WRITE.
  const bool flushed = out.flush();
  if (spliced == HEX_ERR_READ) return CONVERT_ERR_READ;
  if (spliced == HEX_ERR_NO_END) return CONVERT_ERR_TEMPLATE;
  if (spliced == HEX_ERR_WRITE || !flushed) return CONVERT_ERR_WRITE;
  return CONVERT_OK;
}

bool records_are_image(const HexImage& records, const StartupImage& image) {
  return image_holds_words(records, image.words.get(), static_cast<size_t>(image.count));
}

int convert_firmware_bytes(const uint8_t* bitmap, size_t bitmap_size, const uint8_t* firmware,
                           size_t firmware_size, ConvertedFirmware* result) {
  DecodedImage picture;
  {
    ByteStream stream(bitmap, bitmap_size);
    const int loaded =
        load_screen_bitmap(stream, &picture, &result->loader_status, &result->declared);
    if (loaded != CONVERT_OK) return loaded;
  }
  Conversion conversion;
  const int converted = convert_picture(picture, &conversion);
  // Copied before the status is tested, so a picture refused as too large still reports its count.
  result->encoded = conversion.encoded;
  if (converted != CONVERT_OK) return converted;
  // Later stages need only the assembled image, so the pixels are released before the firmware is
  // built.
  picture.pixels.reset();

  std::string made;
  {
    TemplateReader in(firmware, firmware_size);
    // The sink fills made and goes out of scope before made is read back.
    ByteSink out(&made);
    TemplateRest rest;
    const int spliced = splice_conversion(in, out, conversion.image, &rest);
    if (spliced != CONVERT_OK) return spliced;
    result->rest_status = rest.status(&result->rest_fault);
  }
  // The screen is read back from the very bytes that are handed over.
  TemplateReader back(reinterpret_cast<const uint8_t*>(made.data()), made.size());
  if (read_firmware_preview(back, &result->screen, &result->notes) != 0 ||
      !records_are_image(result->screen.records, conversion.image)) {
    return CONVERT_ERR_IMAGE;
  }
  result->firmware = std::move(made);
  return CONVERT_OK;
}
