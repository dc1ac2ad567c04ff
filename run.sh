#!/usr/bin/env bash
# Sets up, builds optimised the program it runs, and runs it.
#   ./run.sh [corvane arguments]   corvane on the sample model. With a display its control window opens
#                                  with the run paused until Play; without one it runs the model
#                                  once, windowless ("-i"). The runtime writes the run's results to
#                                  build/corvane-result.mat unless the arguments name a "-result" file.
#   ./run.sh editor [file...]      VRX Editor with the given data files (needs a display)
# Only the programs run here are built; the benchmarks have their own target (see README.md).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRX_BUILD_TESTS=OFF

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ "${1:-}" = editor ]; then
  shift
  cmake --build "$build" -j "$(nproc)" --target vrxeditor
  if ! has_display; then
    echo "VRX Editor needs a display; built at $build/editor/app/vrxeditor" >&2
    exit 1
  fi
  exec "$build/editor/app/vrxeditor" "$@"
fi

# ddeclient is corvane's remote control (README.md, "Talking DDE on Linux").
cmake --build "$build" -j "$(nproc)" --target corvane ddeclient

if [ $# -eq 0 ] && ! has_display; then
  set -- -i
fi
batch=false
result=
for argument in "$@"; do
  case $argument in
    -i | -l | -t) batch=true ;;
    -result) result=named ;;
  esac
done
# The window waits for Play, so that it stays up to be seen and used; the
# run itself takes about a second.
if ! $batch; then
  export CORVANEGUI=
fi
if [ -z "$result" ]; then
  result=build/corvane-result.mat
  rm -f "$result"
  set -- "$@" -result "$result"
fi

status=0
"$build/simhost/corvane" "$@" || status=$?

# Batch mode reports success as 1; window mode ends with 0 when the run
# finished by itself and with -1 when it was stopped first.
if $batch; then
  case $status in
    1) outcome="ran once without a window and succeeded" ;;
    *) outcome="ran once without a window and failed" ;;
  esac
else
  case $status in
    0) outcome="ran to its end" ;;
    2) outcome="did not start: it found no display" ;;
    255) outcome="was stopped before its end" ;;
    *) outcome="failed" ;;
  esac
fi
echo "corvane $outcome (exit code $status)."
if [ "$result" != named ]; then
  if [ -f "$result" ]; then
    echo "Open its results in VRX Editor with: ./run.sh editor $result"
  else
    echo "It wrote no result file."
  fi
fi
