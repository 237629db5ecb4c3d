// corvane-preview: shows the startup image of a firmware file before it is
// flashed, as a 24-bit BMP of what the device shows.
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bmp_writer.h"
#include "base/byte_source.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "cli/common.h"
#include "hexfile/hex_reader.h"
#include "hexfile/splice.h"
#include "hexfile/template_reader.h"
#include "screen/startup_decode.h"
#include "screen/startup_image.h"

namespace {

constexpr const char* PROGRAM = "corvane-preview";
constexpr const char* USAGE = "Usage: corvane-preview <firmware.he_> <out.bmp>\n";
constexpr const char* HELP =
    "Shows the startup image of an X1 firmware file before it is flashed.\n"
    "Checks the image's Intel HEX records and its encoded words, then writes\n"
    "the picture as the device shows it (RGB565 colours) as a 24-bit BMP.\n"
    "\n"
    "  -h, --help   print this text\n"
    "\n"
    "Exit status: 0 when the BMP is written, 1 on any error (nothing is\n"
    "written), 2 for wrong usage.\n";

// Text is assembled as strings and printed with fputs, so that a file name
// holding '%' is printed as it was given.
std::string dec(int64_t v) { return std::to_string(v); }

std::string hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

// "name:line" or, without a line, "name".
std::string place(const char* name, int64_t line) {
  return line > 0 ? std::string(name) + ":" + dec(line) : std::string(name);
}

void complain(std::FILE* err, const std::string& where, const std::string& what) {
  std::fputs(PROGRAM, err);
  std::fputs(": ", err);
  std::fputs(where.c_str(), err);
  std::fputs(": ", err);
  std::fputs(what.c_str(), err);
  std::fputs("\n", err);
}

std::string character(uint32_t c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  return "byte " + hex(c, 2);
}

std::string record_problem(const HexFault& f) {
  switch (f.status) {
    case HEX_ERR_START:
      return "the line does not begin with ':'";
    case HEX_ERR_DIGIT:
      return "column " + dec(f.column) + ": " + character(f.found) +
             " is not a hexadecimal digit";
    case HEX_ERR_ODD:
      return "odd number of hex digits (" + dec(f.found) + ")";
    case HEX_ERR_SHORT:
      return "record too short (" + dec(f.found) + " hex digits, at least " +
             dec(HEX_MIN_DIGITS) + ")";
    case HEX_ERR_COUNT:
      return "byte count " + hex(f.found, 2) + " (" + dec(f.found) +
             ") does not match the " + dec(f.expected) + " data bytes on the line";
    case HEX_ERR_CHECKSUM:
      return "bad checksum " + hex(f.found, 2) + " (expected " + hex(f.expected, 2) + ")";
    case HEX_ERR_TYPE:
      return "record type " + hex(f.found, 2) + " among the image's records (only 00 belongs there)";
    case HEX_ERR_ADDRESS:
      return "address " + hex(f.found, 4) + " does not follow on from the record before (expected " +
             hex(f.expected, 4) + ")";
    case HEX_ERR_WRAP:
      return "record at " + hex(f.found, 4) + " with " + dec(f.expected) +
             " bytes runs past address FFFF";
    case HEX_ERR_NO_END:
      return std::string("the file ends with no line starting with ") + IMAGE_END_RECORD +
             " from line 3 on";
    case HEX_ERR_END_LAST:
      return std::string("the line ") + IMAGE_END_RECORD +
             " that ends the image is the file's last and has no line break";
    default:
      return "cannot be read";
  }
}

std::string stream_problem(const StartupFault& f, int32_t width, int32_t height) {
  const std::string at = "word " + dec(f.word) + ": ";
  switch (f.status) {
    case STARTUP_ERR_HEADER:
      return "the image data ends after " + dec(f.word) + " words, inside the " +
             dec(STARTUP_HEADER_WORDS) + "-word header";
    case STARTUP_ERR_EMPTY:
      return at + (f.word == 0 ? "the image's width is 0" : "the image's height is 0");
    case STARTUP_ERR_ENDS_EARLY:
      return at + "the image data ends early, at row " + dec(f.row) + " column " +
             dec(f.column) + " of " + dec(width) + " x " + dec(height);
    case STARTUP_ERR_RUNS_LONG:
      return at + "the image data runs long: " + dec(f.value) +
             (f.value == 1 ? " word" : " words") + " after the last pixel";
    case STARTUP_ERR_RUN_COUNT:
      return at + "run marker " + hex(static_cast<uint32_t>(f.value << 8 | RUN_MARKER), 4) +
             " has count " + dec(f.value) + " (a run takes 2 to " + dec(MAX_RUN) + " pixels)";
    case STARTUP_ERR_RUN_ROW:
      return at + "run of " + dec(f.value) + " pixels from column " + dec(f.column) +
             " crosses the end of row " + dec(f.row) + " (" + dec(width) + " wide)";
    case STARTUP_ERR_MARKER:
      return at + "a run's pixel word " + hex(static_cast<uint32_t>(f.value), 4) +
             " has the marker's low byte CD";
    default:
      return "out of memory";
  }
}

// The image's bytes as little-endian words; `count` words of them.
Block<uint16_t> words_of(const std::vector<uint8_t>& bytes, int32_t count) {
  Block<uint16_t> words = allocate_zeroed<uint16_t>(static_cast<size_t>(count));
  if (!words) return words;
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = 2 * static_cast<size_t>(i);
    words[i] = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  return words;
}

// The picture the device shows: each word widened to blue, green, red.
int widen(const StartupPixels& pixels, DecodedImage* image) {
  const size_t n = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
  Block<uint8_t> bgr = allocate_zeroed<uint8_t>(3 * n);
  if (!bgr) return -1;
  for (size_t i = 0; i < n; ++i) from_rgb565(pixels.words[i], bgr.get() + 3 * i);
  image->width = pixels.width;
  image->height = pixels.height;
  image->pixels = std::move(bgr);
  return 0;
}

void warn_header(std::FILE* err, const char* name, const HexImage& records,
                 const uint16_t* words, uint16_t odd) {
  for (int32_t k = 2; k < STARTUP_HEADER_WORDS; ++k) {
    if ((odd & (1u << k)) == 0) continue;
    complain(err, place(name, line_of_offset(records, 2 * static_cast<uint32_t>(k))),
             "warning: header word " + dec(k) + " is " + hex(words[k], 4) + " (expected " +
                 hex(STARTUP_FIXED_HEADER[k - 2], 4) + ")");
  }
}

void print_report(std::FILE* out, const char* name, const char* bmp_name,
                  const DecodedImage& image, const HexImage& records, const StartupStats& stats) {
  const int64_t bytes = static_cast<int64_t>(records.bytes.size());
  const int64_t tenths = (bytes * 1000 + MAX_IMAGE_BYTES / 2) / MAX_IMAGE_BYTES;
  std::string text = std::string(name) + ": startup image " + dec(image.width) + " x " +
                     dec(image.height) + "\n";
  text += "  encoded size  " + dec(bytes) + " of " + dec(MAX_IMAGE_BYTES) + " bytes (" +
          dec(tenths / 10) + "." + dec(tenths % 10) + "%)\n";
  text += "  runs          " + dec(stats.runs) + "\n";
  text += "  literals      " + dec(stats.literals) + "\n";
  text += "  records       " + dec(records.records) + "\n";
  text += "Wrote " + std::string(bmp_name) + "\n";
  std::fputs(text.c_str(), out);
}

bool is_help(const char* arg) {
  return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

// Stage 1: the image's records. 0, or -1 after its message.
int read_records(int fd, const char* name, HexImage* records, std::FILE* err) {
  ByteSource file(fd);
  TemplateReader reader(file);
  HexFault fault;
  if (read_image_records(reader, records, &fault) != HEX_OK) {
    complain(err, place(name, fault.line), record_problem(fault));
    return -1;
  }
  const size_t n = records->bytes.size();
  if (n % 2 != 0) {
    complain(err, place(name, line_of_offset(*records, static_cast<uint32_t>(n - 1))),
             "the image data ends inside a word (" + dec(static_cast<int64_t>(n)) + " bytes)");
    return -1;
  }
  return 0;
}

// Stage 2: the words decoded into the picture the device shows, header
// words that differ reported as warnings. 0, or -1 after its message.
int decode_records(const char* name, const HexImage& records, DecodedImage* image,
                   StartupStats* stats, std::FILE* err) {
  // At most 65,536 bytes, as the reader allows no address past FFFF.
  const int32_t count = static_cast<int32_t>(records.bytes.size() / 2);
  Block<uint16_t> words = words_of(records.bytes, count);
  StartupPixels pixels;
  StartupFault fault;
  const int status =
      words ? decode_startup_image(words.get(), count, &pixels, stats, &fault) : STARTUP_ERR_NOMEM;
  if (status != STARTUP_OK) {
    const int64_t line =
        status == STARTUP_ERR_NOMEM ? 0 : line_of_offset(records, 2 * static_cast<uint32_t>(fault.word));
    const bool sized = words && count > 1;
    complain(err, place(name, line),
             stream_problem(fault, sized ? words[0] : 0, sized ? words[1] : 0));
    return -1;
  }
  warn_header(err, name, records, words.get(), stats->odd_header_words);
  if (widen(pixels, image) != 0) {
    complain(err, name, "out of memory");
    return -1;
  }
  return 0;
}

// Stage 3: the BMP, written to a temporary file that takes the output's
// name only when it is complete. 0, or -1 after its message.
int write_preview(const DecodedImage& image, int firmware_fd, const char* name, std::FILE* err) {
  // A slip of the arguments must not replace the firmware with its preview.
  if (platform_same_file(firmware_fd, name)) {
    complain(err, name, "is the firmware file itself; not overwriting it");
    return -1;
  }
  uint64_t bytes;
  Block<uint8_t> bmp = bmp24_file(image, &bytes);
  if (!bmp) {
    complain(err, name, "out of memory");
    return -1;
  }
  OutputFile output;
  if (output.open(name) != 0) {
    complain(err, name, "cannot create the file");
    return -1;
  }
  if (write_and_commit(output, bmp.get(), static_cast<size_t>(bytes)) != 0) {
    complain(err, name, "error writing the file");
    return -1;
  }
  return 0;
}

}  // namespace

int run_preview(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && is_help(argv[i])) {
      std::fputs(USAGE, out);
      std::fputs(HELP, out);
      return EXIT_OK;
    }
  }
  if (argc != 3) {
    std::fputs(USAGE, err);
    return EXIT_USAGE;
  }
  const char* firmware_name = argv[1];
  const char* bmp_name = argv[2];

  OpenFile firmware(firmware_name);
  if (firmware.fd < 0) {
    complain(err, firmware_name, "cannot open the file");
    return EXIT_FAILED;
  }
  HexImage records;
  if (read_records(firmware.fd, firmware_name, &records, err) != 0) return EXIT_FAILED;
  DecodedImage image;
  StartupStats stats;
  if (decode_records(firmware_name, records, &image, &stats, err) != 0) return EXIT_FAILED;
  if (write_preview(image, firmware.fd, bmp_name, err) != 0) return EXIT_FAILED;
  print_report(out, firmware_name, bmp_name, image, records, stats);
  return EXIT_OK;
}
