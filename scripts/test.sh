#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs all tests:
#   test.sh               Debug with AddressSanitizer and UndefinedBehaviorSanitizer (build-test)
#   test.sh --optimised   RelWithDebInfo with the prefix /usr, as a packager builds it, without
#                         sanitizers (build-test-optimised)
# Options after these go to ctest (e.g. -R Hid).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
config=(-DCMAKE_BUILD_TYPE=Debug -DMIVU_SANITIZE=ON)
if [ "${1:-}" = --optimised ]; then
    build="$root/build-test-optimised"
    config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVU_SANITIZE=OFF -DCMAKE_INSTALL_PREFIX=/usr)
    shift
fi
bash "$root/scripts/setup.sh" build test
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja "${config[@]}" -DMIVU_WARNINGS_AS_ERRORS=ON \
    "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
