#!/usr/bin/env bash
# Sets up, builds the optimised suite and runs corvane on the sample model.
# Arguments go to corvane; without a display it runs the model once, windowless ("-i").
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRX_BUILD_TESTS=OFF -DVRX_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  set -- -i
fi
status=0
"$build/simhost/corvane" "$@" || status=$?
echo "corvane ended with exit code $status"
