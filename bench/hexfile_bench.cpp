// SPDX-License-Identifier: MIT
// The Intel HEX side: write_hex_records on 32,768 words (the largest image
// the format holds) and splice_template on a template of realistic size,
// without (0) and with (1) the check of the template's rest that corvane
// runs. Bytes per second count the words' bytes and the template's bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "base/byte_sink.h"
#include "hexfile/intel_hex.h"
#include "hexfile/splice.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "inputs.h"
#include "screen/startup_image.h"

namespace {

constexpr int32_t MAX_WORDS = 32768;

void BM_WriteHexRecords(benchmark::State& state) {
  std::vector<uint16_t> words(MAX_WORDS);
  uint32_t v = 1;
  for (uint16_t& w : words) {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same words in every run.
    // The first state is 0x41C67EA6, whose upper half makes the first word 0x41C6.
    v = v * 1103515245u + 12345u;
    w = static_cast<uint16_t>(v >> 16);
  }
  std::string text;
  text.reserve(200 * 1024);
  for (auto _ : state) {
    // clear keeps the string's capacity, so the buffer reserved before the loop is used again in
    // each iteration.
    text.clear();
    ByteSink sink(&text);
    write_hex_records(sink, words.data(), MAX_WORDS);
    // Flushing inside the loop puts its cost in the measured time and completes the text before
    // its size is read below.
    sink.flush();
    benchmark::DoNotOptimize(text.data());
  }
  // Two bytes a word make 65,536 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * 2 * MAX_WORDS);
  state.counters["out_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WriteHexRecords)->Unit(benchmark::kMicrosecond);

// Loading, encoding and building the startup image happen once, before the loop, so the time
// covers the splice and, with argument 1, the check.
void BM_SpliceTemplate(benchmark::State& state) {
  const std::string templ = bench::make_template();
  const std::vector<uint8_t> bytes = bench::make_bmp24(bench::Picture::SHAPES);
  ByteStream in(bytes.data(), bytes.size());
  DecodedImage image;
  if (load_bitmap(in, &image) != 0) {
    state.SkipWithError("load_bitmap failed");
    return;
  }
  // Room for two words a pixel: 960,000 words at 800 x 600. The cast comes first so that the whole
  // product is computed as size_t.
  std::vector<uint16_t> words(2 * static_cast<size_t>(image.width) * image.height);
  const EncodeResult encoded = encode_startup_image(image, words.data());
  StartupImage startup;
  if (build_startup_image(image.width, image.height, words.data(), encoded.count, &startup) != 0) {
    state.SkipWithError("build_startup_image failed");
    return;
  }
  std::string text;
  text.reserve(2 * templ.size());
  const bool checked = state.range(0) != 0;
  for (auto _ : state) {
    text.clear();
    // The reader, sink and rest are made anew so that each iteration starts at the template's
    // first byte with no state left from the one before.
    TemplateReader reader(reinterpret_cast<const uint8_t*>(templ.data()), templ.size());
    ByteSink sink(&text);
    TemplateRest rest;
    if (splice_template(reader, sink, startup, checked ? &rest : nullptr) != HEX_OK) {
      state.SkipWithError("splice_template did not accept the template");
      break;
    }
    // The verdict is asked for only after the splice has been given `rest`; with argument 0 the
    // splice gets a null pointer and `rest` stays unused.
    if (checked && !rest.well_formed()) {
      state.SkipWithError("the template's rest is not well-formed");
      break;
    }
    sink.flush();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(templ.size()));
  state.counters["out_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SpliceTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
