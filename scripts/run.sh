#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a recorded tour of the gestures on a
# real touchscreen descriptor, played through the whole pipeline on the simulated platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
"$build/tools/mivutouch-replay/mivutouch-replay" "$@" "$root/tests/data/recordings/tour.txt"
