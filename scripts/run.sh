#!/usr/bin/env bash
# Builds everything, installs the VST3 plug-in for this user and starts the instrument:
# the Standalone when a display is present, otherwise a short demo rendered to a WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
build=build

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF
cmake --build "$build" -j"$jobs"

artefacts="$build/plugins/VeskKel_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Vesk-Kel-64.vst3"
cp -r "$artefacts/VST3/Vesk-Kel-64.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Vesk-Kel-64.vst3"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting the Standalone instrument"
    exec "$artefacts/Standalone/Vesk-Kel-64"
fi

demo="$PWD/$build/vesk-kel-demo.wav"
"$build/bin/vesk-render" --out "$demo" --notes 48,55,60,64,67 --velocity 100 --hold 2.0 --seconds 3.0
echo "No display: rendered a demo chord to $demo"
