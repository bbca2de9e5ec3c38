#!/usr/bin/env bash
# Builds the plug-in, the tools and every test, then runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
build=${VESK_TEST_BUILD_DIR:-build-tests}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs")
