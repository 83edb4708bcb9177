#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVU_BUILD_TESTS=OFF \
    -DMIVU_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target mivu_benches
for program in "$build"/bench/mivu_*_bench; do
    "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done
