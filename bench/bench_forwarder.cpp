// A call through an export forwarder (one `jmp *entry(%rip)`, the shape the DLL's forwarders
// have) against a direct call of the same function; prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "ratio_reporter.h"

extern "C" {
// The target does a little work so the call is not folded away.
__attribute__((noinline)) int Target(int a, float b) { return a + static_cast<int>(b); }
void* bench_entry_table[1] = {reinterpret_cast<void*>(&Target)};
int Forwarder(int a, float b);
}

// Same instruction as the generated forwarders, here in the native ABI.
asm(R"(
    .text
    .globl Forwarder
    .type Forwarder, @function
    .p2align 4
Forwarder:
    jmp *bench_entry_table(%rip)
    .size Forwarder, .-Forwarder
)");

namespace {
// Calls through a volatile pointer so both loops pay the same indirect call from the caller.
using Fn = int (*)(int, float);
Fn volatile direct = &Target;
Fn volatile forwarded = &Forwarder;

void BM_DirectCall(benchmark::State& state) {
  int sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum += direct(sum, 1.0f));
}
BENCHMARK(BM_DirectCall);

void BM_ForwarderCall(benchmark::State& state) {
  int sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum += forwarded(sum, 1.0f));
}
BENCHMARK(BM_ForwarderCall);

void PrintRatios(const sl::bench::Times& times) {
  const double direct = sl::bench::TimeOf(times, "BM_DirectCall");
  const double forwarder = sl::bench::TimeOf(times, "BM_ForwarderCall");
  if (direct > 0)
    std::printf("forwarder/direct call time ratio: %.2f (%.2f ns vs %.2f ns)\n", forwarder / direct, forwarder, direct);
}
}  // namespace

int main(int argc, char** argv) { return sl::bench::RunWithRatios(argc, argv, &PrintRatios); }
