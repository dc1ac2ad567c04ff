#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVRX_SANITIZE=ON -DVRX_WERROR=ON -DVRX_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

# Any sanitizer report ends the process with an error, which fails the test.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# The threaded tests once more, under ThreadSanitizer.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVRX_WERROR=ON -DVRX_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$tsan" -j "$jobs" --target simhost_tests corvane_window_tests platform_tests editor_mat_readahead_tests \
  editor_data_tests
TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/simhost/tsan.supp" \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 600 \
  -R 'SuspendableThread|SimulationTest|PacedRun|StartUp|RunEnding|KwRuntime|ServerTest|ServerWrite|DdeCallbackTest|MatReadAheadTest|MatVariableSourceTest|PiecePipelineTest|RunInPartsTest|MatLargeReadTest|MatCompressedReadTest|MatParallelStreamsTest|BackgroundWriteback'
