#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
bash "$root/scripts/setup.sh"
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIVU_BUILD_TESTS=OFF -DMIVU_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target mivu_hid_fuzzer
corpus="$build/corpus"
mkdir -p "$corpus"
# Findings are written to the build directory, not the working directory.
"$build/tests/fuzz/mivu_hid_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -artifact_prefix="$build/" "$corpus" "$root/tests/fuzz/seeds"
