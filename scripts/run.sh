#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled real-device data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
"$build/tools/mivutouch-hid/mivutouch-hid" describe "$root/tests/data/hid/3m_0596_0500.rdesc.txt"
