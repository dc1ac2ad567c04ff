#!/usr/bin/env bash
# Sets up, builds optimised the program it runs, and runs it.
#   ./run.sh [corvane arguments]   corvane on the sample model. With a display its control window opens
#                                  with the run paused until Play; without one it runs the model
#                                  once, windowless ("-i"), with the arguments too. The runtime writes
#                                  the run's results to build/corvane-result.mat unless the arguments
#                                  name a "-result" file; a run that writes none leaves the earlier one.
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

batch=false
result=
for argument in "$@"; do
  case $argument in
    -i | -l | -t) batch=true ;;
    -result) result=named ;;
  esac
done
# Without a display the window cannot open: the model runs once, windowless, with the arguments given.
if ! $batch && ! has_display; then
  set -- -i "$@"
  batch=true
fi
# The window waits for Play, so that it stays up to be seen and used; the
# run itself takes about a second.
if ! $batch; then
  export CORVANEGUI=
fi
if [ -z "$result" ]; then
  result=build/corvane-result.mat
  set -- "$@" -result "$result"
fi

# What the run wrote is told from what was there by the files' inode and time.
file_state() { stat -c '%i %y' "$1" 2>/dev/null || echo none; }
status_before=$(file_state status)
result_before=
[ "$result" = named ] || result_before=$(file_state "$result")

status=0
"$build/simhost/corvane" "$@" || status=$?

# corvane writes "Failed" to its status file when a window run fails or is stopped.
failed_status=false
if [ "$(file_state status)" != "$status_before" ] && [ "$(cat status 2>/dev/null)" = Failed ]; then
  failed_status=true
fi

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
  if [ "$status" = 0 ] && $failed_status; then
    outcome="ran, and the run failed (its status file says Failed)"
  fi
fi
echo "corvane $outcome (exit code $status)."
if [ "$result" != named ]; then
  result_after=$(file_state "$result")
  if [ "$result_after" = none ]; then
    echo "It wrote no result file."
  elif [ "$result_after" = "$result_before" ]; then
    echo "It wrote no new result file; $result is an earlier run's."
  else
    echo "Open its results in VRX Editor with: ./run.sh editor $result"
  fi
fi
