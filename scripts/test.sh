#!/usr/bin/env bash
# The one complete test command, the one CI runs: installs what is missing, checks the format and
# the licence lines, builds and runs every test twice (a Release build, then under
# AddressSanitizer and UndefinedBehaviorSanitizer), and builds and checks the Debian package
# (scripts/check-package.sh). Warnings are errors. GUI tests run under Xvfb.
#   scripts/test.sh --quick   one Release build and its tests: no sanitizers, no package
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
    --quick) quick=true ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

scripts/install-deps.sh --test

jobs=$(nproc)
run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DBREVANTO_TESTS=ON -DBREVANTO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    # The GUI tests need a display: one Xvfb server serves the whole suite. -noreset: by default
    # the server resets whenever its last client leaves, and a test starting meanwhile finds no
    # display.
    xvfb-run -a -s '-screen 0 1600x1200x24 -noreset' ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

scripts/add-spdx.sh --check
cmake -S . -B build -DBREVANTO_TESTS=ON >/dev/null
cmake --build build --target check-format
run_suite build -DCMAKE_BUILD_TYPE=Release
if $quick; then
    exit 0
fi
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DBREVANTO_SANITIZE=ON
scripts/check-package.sh
