// Crc32 against zlib's crc32 over the same buffers, in one run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "shaders/crc32.h"

namespace {

const std::vector<unsigned char>& Buffer(size_t size) {
  static std::vector<unsigned char> bytes;
  if (bytes.size() != size) {
    std::mt19937 gen(1);
    bytes.resize(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(gen());
  }
  return bytes;
}

void BM_Crc32_Stereoloom(benchmark::State& state) {
  const auto& bytes = Buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sl::Crc32(bytes.data(), bytes.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc32_Zlib(benchmark::State& state) {
  const auto& bytes = Buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Shader-sized texts up to a large dump; each size runs ours, then zlib's.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {64, 1 << 10, 16 << 10, 1 << 20, 16 << 20}) b->Arg(size);
}

}  // namespace

BENCHMARK(BM_Crc32_Stereoloom)->Apply(Sizes);
BENCHMARK(BM_Crc32_Zlib)->Apply(Sizes);
