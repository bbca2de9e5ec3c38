#!/usr/bin/env bash
# Pictures of the editor without a display: builds vesk-snapshot and renders each view headless
# to build-shots/<name>-1.0.png and build-shots/<name>-0.75.png.
#
#   scripts/screenshot.sh                 every view ("editor", "gallery", ...)
#   scripts/screenshot.sh gallery editor  only these
#   scripts/screenshot.sh --list          the names of the views
#   scripts/screenshot.sh --scale 3 --area 0,0,300,200 gallery   zoom into a part
#
#   VESK_SHOTS_BUILD_DIR   build folder (default build-tests, shared with scripts/test.sh)
#   VESK_JOBS              parallel build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build=${VESK_SHOTS_BUILD_DIR:-build-tests}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"${VESK_JOBS:-$(nproc)}" --target vesk-snapshot > /dev/null

"$build/bin/vesk-snapshot" --out build-shots "$@"
