#!/usr/bin/env bash
# Builds the benchmarks without sanitizers (build/bench) and runs them all, printing ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/bench/CMakeCache.txt ] || cmake -S . -B build/bench -DSL_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j"$(nproc)" --target bench_forwarder bench_crc bench_injection
for b in bench_forwarder bench_crc bench_injection; do
  echo "== $b"
  build/bench/bench/$b --benchmark_min_time=0.2 "$@"
done
