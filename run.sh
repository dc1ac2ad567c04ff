#!/usr/bin/env bash
# Sets up, builds the optimised suite and runs it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRX_BUILD_TESTS=OFF -DVRX_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)" --target bench
