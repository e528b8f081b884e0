#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's responsiveness while the folder tree reads a folder of 100,000 subfolders: the
# longest stall of the event loop (a 10 ms timer) while the tree opens that folder, and while the
# main window starts with the tree on and its start folder inside it or missing below it. Beside
# the longest stall, the most processor time the window's thread spent between two ticks: on a
# busy machine the stall also holds the time the program waited for a core, this does not.
#
# Usage: bench/foldertree.sh [RUNS]     (default 3; the worst stall of the runs is reported)
# The start-up rows time from the window's showing until the tree has opened its start folder.
# BENCH_DIR chooses where the folders go (default: /dev/shm when present, else a temp dir).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

cmake -S . -B build-bench-gui -DCMAKE_BUILD_TYPE=Release -DBREVANTO_BENCH=ON -DBREVANTO_TESTS=OFF \
    >/dev/null
cmake --build build-bench-gui -j "$(nproc)" --target foldertree_bench >/dev/null
bench=$PWD/build-bench-gui/bench/foldertree_bench

base=${BENCH_DIR:-}
if [[ -z "$base" ]]; then
    if [[ -d /dev/shm && -w /dev/shm ]]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/brevanto-foldertree.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
big=$work/big
echo "Generating 100,000 folders in $big"
mkdir -p "$big"
(cd "$big" && seq -f 'dir%06g' 0 99999 | xargs mkdir)
# The tree starts on at the next start.
printf 'UseExplorer=1\n' >"$XDG_CONFIG_HOME/Brevanto.conf"

report() {
    local name=$1
    shift
    local worst=0 busiest=0 seconds=()
    for ((i = 0; i < runs; i++)); do
        out=$(xvfb-run -a -s '-screen 0 1600x1200x24' "$bench" "$@")
        seconds+=("$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")")
        stall=$(sed -E 's/.*stall_ms=([0-9.]+).*/\1/' <<<"$out")
        busy=$(sed -E 's/.*busy_ms=([0-9.]+).*/\1/' <<<"$out")
        worst=$(awk -v a="$worst" -v b="$stall" 'BEGIN {print (b > a) ? b : a}')
        busiest=$(awk -v a="$busiest" -v b="$busy" 'BEGIN {print (b > a) ? b : a}')
    done
    printf '%-42s longest stall %6.1f ms, busiest %5.1f ms   done after %ss (runs: %s)\n' \
        "$name" "$worst" "$busiest" "$(printf '%s\n' "${seconds[@]}" | sort -n | tail -1)" "$runs"
}

report "tree opens a folder of 100,000 folders" open "$big"
# The first row is the window's own first showing, with a start folder that costs nothing.
report "start-up, start folder /" startup /
report "start-up, start folder inside it" startup "$big/dir050000"
report "start-up, start folder missing below it" startup "$big/missing/deeper"
