// SPDX-License-Identifier: MIT
// The bitmap loader on 800 x 600 files at 24, 16 and 8 bits per pixel with a
// 40-byte info header, and at 24 bits with the 124-byte one, read from memory
// and from a file. Bytes per second count the file's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "inputs.h"
#include "support/files.h"

namespace {

const std::vector<uint8_t>& file_bytes(int depth, int header) {
  static const std::vector<uint8_t> bmp24 = bench::make_bmp24(bench::Picture::SHAPES);
  static const std::vector<uint8_t> bmp24_v5 = bench::make_bmp24(bench::Picture::SHAPES, true);
  static const std::vector<uint8_t> bmp16 = bench::make_bmp16(bench::Picture::SHAPES);
  static const std::vector<uint8_t> bmp8 = bench::make_bmp8(bench::Picture::SHAPES);
  if (depth == 24) return header == 124 ? bmp24_v5 : bmp24;
  return depth == 16 ? bmp16 : bmp8;
}

void forms(benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "header"});
  for (int depth : {24, 16, 8}) b->Args({depth, 40});
  b->Args({24, 124});
  b->Unit(benchmark::kMicrosecond);
}

// Loads the file once an iteration from a fresh stream that `open` makes.
template <typename Open>
void load_each_iteration(benchmark::State& state, size_t file_bytes, Open open) {
  for (auto _ : state) {
    std::unique_ptr<ByteStream> in = open();
    DecodedImage image;
    if (load_bitmap(*in, &image) != 0) {
      state.SkipWithError("load_bitmap failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_bytes));
}

void BM_LoadFromMemory(benchmark::State& state) {
  const std::vector<uint8_t>& bytes =
      file_bytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  load_each_iteration(state, bytes.size(),
                      [&] { return std::make_unique<ByteStream>(bytes.data(), bytes.size()); });
}
BENCHMARK(BM_LoadFromMemory)->Apply(forms);

void BM_LoadFromFile(benchmark::State& state) {
  const std::vector<uint8_t>& bytes =
      file_bytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TempFile file(std::string(bytes.begin(), bytes.end()));  // removed when the benchmark ends
  if (file.fd() < 0) {
    state.SkipWithError("cannot write a temporary file");
    return;
  }
  std::unique_ptr<ByteSource> source;  // made anew for each stream, as a program does
  load_each_iteration(state, bytes.size(), [&] {
    ::lseek(file.fd(), 0, SEEK_SET);
    source = std::make_unique<ByteSource>(file.fd());
    return std::make_unique<ByteStream>(*source);
  });
}
BENCHMARK(BM_LoadFromFile)->Apply(forms);

}  // namespace
