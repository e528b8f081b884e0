#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer. GUI tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    # The GUI tests need a display: one Xvfb server serves the whole suite. -noreset: by default
    # the server resets whenever its last client leaves, and a test starting meanwhile finds no
    # display.
    xvfb-run -a -s '-screen 0 1600x1200x24 -noreset' ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

cmake -S . -B build >/dev/null
cmake --build build --target check-format
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DBREVANTO_SANITIZE=ON
