// SPDX-License-Identifier: MIT
// The whole tool, run_corvane, on a bitmap and a template from the input.
//
// Input: a 32-bit little-endian length n, then n bytes of bitmap (fewer when
// the input ends first), then the template. Both are written to files in a
// folder of this process under TMPDIR (or /tmp), removed at exit, beside an
// output file that is there before every run.
//
// Beyond what the sanitizers catch: the exit status is 0 or 1; standard error
// holds the optional colour warning and then, on failure, exactly one of the
// tool's messages, on success the warning of a cut end exactly when the
// output's rest after its image fails corvane-preview's check; a failure
// leaves the old output byte for byte as it was; a success replaces it; and
// no other file is ever left in the folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/common.h"
#include "hexfile/image_records.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "program_run.h"
#include "support/files.h"

namespace {

using program_run::entries;
using program_run::fault;
using program_run::write_whole;

const std::string OLD_OUTPUT = "the firmware file that was there before\n";
const std::string WARNING =
    "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n";

std::string bitmap_path, template_path, output_path;

std::string cut_end_warning() {
  return "\nWarning: the end of " + template_path +
         " is not well-formed Intel HEX; it may be cut short. The new file ends the same way: "
         "check it before flashing.\n\n";
}

// Whether the rest of a firmware text after its image passes
// corvane-preview's check.
bool rest_is_whole(const std::string& text) {
  TemplateReader in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  HexImage image;
  HexFault found;
  if (read_image_records(in, &image, &found) != HEX_OK) fault("corvane's output does not read back");
  return check_template_rest(in, image.end_line, &found) == HEX_OK;
}

// Every message that ends a failed run with these three names.
std::vector<std::string> failure_messages() {
  return {
      "Error opening file " + bitmap_path + "\n",
      "Error reading BMP. Try 24bit, uncompressed format.\n",
      "Error: Must use an 800x600 BMP!\n",
      "Error opening file " + template_path + "\n",
      "Out of mem!\n",
      "\nError: Encoded image is too large. Try a simpler image.\n",
      "Error opening output file " + output_path + "\n",
      "\n" + template_path + " doesn't appear to be a valid oemconfig!\n",
      "Error reading file " + template_path + "\n",
      "Error writing output file " + output_path + "\n",
  };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_run::start("fuzz_driver");
  bitmap_path = program_run::folder->file("in.bmp");
  template_path = program_run::folder->file("x1oemconfig.he_");
  output_path = program_run::folder->file("out.he_");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return -1;  // no length: not worth keeping
  size_t bitmap_size = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
                       static_cast<size_t>(data[2]) << 16 | static_cast<size_t>(data[3]) << 24;
  data += 4;
  size -= 4;
  if (bitmap_size > size) bitmap_size = size;
  write_whole(bitmap_path, data, bitmap_size);
  write_whole(template_path, data + bitmap_size, size - bitmap_size);
  write_whole(output_path, OLD_OUTPUT);
  const std::set<std::string> before = entries();

  const char* argv[] = {"corvane", bitmap_path.c_str(), template_path.c_str(),
                        output_path.c_str()};
  std::string message;
  const int status = program_run::run(run_corvane, 4, argv, &message);

  if (message.rfind(WARNING, 0) == 0) message.erase(0, WARNING.size());
  const std::string output = read_file(output_path);
  if (status == EXIT_OK) {
    const bool warned = message == cut_end_warning();
    if (warned) message.clear();
    if (!message.empty()) fault("a success printed \"" + message + "\"");
    if (warned == rest_is_whole(output)) fault("the cut-end warning does not match the output's rest");
    if (output == OLD_OUTPUT) fault("a success left the old output");
  } else if (status == EXIT_FAILED) {
    bool known = false;
    for (const std::string& m : failure_messages()) known = known || message == m;
    if (!known) fault("a failure printed \"" + message + "\"");
    if (output != OLD_OUTPUT) fault("a failure (" + message + ") changed the old output");
  } else {
    fault("exit status " + std::to_string(status));
  }
  if (entries() != before) fault("a file was left beside the output");
  return 0;
}
