// SPDX-License-Identifier: MIT
// The startup-image encoder on an 800 x 600 picture: one colour, flat shapes,
// and noise (every pixel a literal). Bytes per second count the decoded
// pixels' bytes; "words" is the number of encoded words.
#include <benchmark/benchmark.h>

#include <vector>

#include "bitmap/bitmap.h"
#include "inputs.h"
#include "screen/startup_image.h"

namespace {

void BM_Encode(benchmark::State& state, bench::Picture picture) {
  const std::vector<uint8_t> bytes = bench::make_bmp24(picture);
  ByteStream in(bytes.data(), bytes.size());
  DecodedImage image;
  if (load_bitmap(in, &image) != 0) {
    state.SkipWithError("load_bitmap failed");
    return;
  }
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint16_t> words(2 * pixels);
  EncodeResult result;
  for (auto _ : state) {
    result = encode_startup_image(image, words.data());
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(3 * pixels));
  state.counters["words"] = result.count;
}
BENCHMARK_CAPTURE(BM_Encode, flat, bench::Picture::FLAT)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Encode, shapes, bench::Picture::SHAPES)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Encode, noise, bench::Picture::NOISE)->Unit(benchmark::kMicrosecond);

}  // namespace
