#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 60):
#   bash scripts/fuzz.sh [SECONDS] [hid|pipeline]...
# e.g. `bash scripts/fuzz.sh 3600 pipeline` for an hour on the whole pipeline. The corpus grows
# in build-fuzz/corpus-NAME and is kept between runs; findings land in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(hid pipeline)
bash "$root/scripts/setup.sh" build fuzz
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIVU_BUILD_TESTS=OFF -DMIVU_BUILD_FUZZ=ON >/dev/null
for target in "${targets[@]}"; do
    case "$target" in
        hid) seeds="$root/tests/fuzz/seeds" ;;
        pipeline) seeds="$root/tests/data/recordings" ;;
        *) echo "fuzz.sh: unknown target $target (hid or pipeline)" >&2; exit 2 ;;
    esac
    cmake --build "$build" -j "$(nproc)" --target "mivu_${target}_fuzzer"
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    # Standard output is closed: the pipeline prints what the system prints.
    "$build/tests/fuzz/mivu_${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -timeout=10 -close_fd_mask=1 -artifact_prefix="$build/$target-" "$corpus" "$seeds"
done
