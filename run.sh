#!/usr/bin/env bash
# Sets up, builds the optimised suite and runs a program of it.
#   ./run.sh [corvane arguments]   corvane on the sample model; without a display it runs the model
#                                  once, windowless ("-i")
#   ./run.sh editor [file...]      VRX Editor with the given data files (needs a display)
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRX_BUILD_TESTS=OFF -DVRX_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ "${1:-}" = editor ]; then
  shift
  if ! has_display; then
    echo "VRX Editor needs a display; built at $build/editor/app/vrxeditor" >&2
    exit 1
  fi
  exec "$build/editor/app/vrxeditor" "$@"
fi

if [ $# -eq 0 ] && ! has_display; then
  set -- -i
fi
status=0
"$build/simhost/corvane" "$@" || status=$?
echo "corvane ended with exit code $status"
