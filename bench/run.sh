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
# Injection cost from 1 MB to 10 MB of shader, per benchmark: about 10 means linear.
build/bench/bench/bench_injection --benchmark_min_time=0.2 --benchmark_filter='Auto|InjectVertex|CopyText' \
  --benchmark_out=build/bench/bench_injection.json --benchmark_out_format=json >/dev/null
python3 - build/bench/bench_injection.json <<'PY'
import json, sys
times = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name, size = b["name"].rsplit("/", 1)
    times.setdefault(name, {})[int(size)] = b["real_time"]
for name, t in times.items():
    if 1 << 20 in t and 10 << 20 in t:
        print(f"{name}: 10 MB / 1 MB time ratio {t[10 << 20] / t[1 << 20]:.1f}")
PY
# The splash check on every passed-through wglGetProcAddress when it cannot show.
cmake --build build/bench -j"$(nproc)" --target bench_splash
build/bench/bench/bench_splash --benchmark_min_time=0.2 "$@"
# A draw with the frame analysis idle and recording, against the system draw.
cmake --build build/bench -j"$(nproc)" --target bench_frame_analysis
build/bench/bench/bench_frame_analysis --benchmark_min_time=0.2 "$@"
