#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench) and runs them: each program's times, then the
# instructions one iteration of each benchmark executes, counted by valgrind's callgrind (the same
# on any machine, with or without hardware counters).
#   bench.sh [--quick] [BENCHMARK FLAGS...]
# --quick runs every benchmark once, briefly, and counts the first of each program, so that CI
# sees each one build and run. Flags go to every program (e.g. --benchmark_filter=decode).
# MIVU_BENCH_BUILD names another build tree to build them in (it is configured with the
# benchmarks on and otherwise left as it is).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=false
if [ "${1:-}" = --quick ]; then
    quick=true
    shift
fi
bash "$root/scripts/setup.sh" build bench
build=${MIVU_BENCH_BUILD:-$root/build-bench}
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DMIVU_BUILD_BENCH=ON >/dev/null
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVU_BUILD_TESTS=OFF \
        -DMIVU_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target mivu_benches

# Quick: each benchmark timed once, briefly, and the first of each program counted (the largest
# recording benchmarks take minutes under callgrind).
if $quick; then
    timing=(--benchmark_min_time=0.01)
    counted=1
else
    timing=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
    counted=1000000
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions of one iteration of benchmark $2 of program $1: callgrind counts from the start of
# the timed loop (the library's StartKeepRunning) to its end (FinishKeepRunning), one dump per run
# of the loop; the last run is the one the JSON report's iteration count belongs to.
instructions_per_iteration() {
    local program=$1 name=$2 pattern out iterations last total
    pattern="^$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"
    out="$work/$(basename "$program")-$(printf '%s' "$name" | tr -c 'A-Za-z0-9_' _)"
    mkdir -p "$out"
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
        --zero-before='benchmark::State::StartKeepRunning()' \
        --dump-before='benchmark::State::FinishKeepRunning()' \
        "$program" --benchmark_filter="$pattern" --benchmark_min_time=0.01 \
        --benchmark_out="$out/report.json" --benchmark_out_format=json \
        >"$out/console.txt" 2>"$out/valgrind.log" || {
        cat "$out/valgrind.log" >&2
        return 1
    }
    iterations=$(sed -n 's/^ *"iterations": \([0-9]*\),$/\1/p' "$out/report.json" | tail -1)
    last=$(cd "$out" && ls | sed -n 's/^callgrind\.out\.\([0-9]*\)$/\1/p' | sort -n | tail -1)
    total=""
    if [ -n "$last" ]; then total=$(sed -n 's/^summary: //p' "$out/callgrind.out.$last"); fi
    if [ -z "$iterations" ] || [ "$iterations" -eq 0 ] || [ -z "$total" ]; then
        echo "bench.sh: no instruction count for $name" >&2
        return 1
    fi
    echo "$name $((total / iterations))"
}

for program in "$build"/bench/mivu_*_bench; do
    "$program" "${timing[@]}" "$@"
    if command -v valgrind >/dev/null; then
        echo "Instructions per iteration (callgrind):"
        "$program" --benchmark_list_tests=true "$@" 2>/dev/null | sed -n "1,${counted}p" |
            while read -r name; do instructions_per_iteration "$program" "$name"; done | column -t
    fi
    echo
done
