#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's responsiveness while the folder tree reads a folder of 100,000 subfolders: the
# longest stall of the event loop (a 10 ms timer) while the tree opens that folder, and while the
# main window starts with the tree on and its start folder inside it or missing below it. Beside
# the longest stall, the most processor time the window's thread spent between two ticks: on a
# busy machine the stall also holds the time the program waited for a core, this does not.
#
# Each figure comes twice: over the whole measure, from the window's showing, which holds its first
# showing (GTK's first layout and drawing, and the X server drawing that frame); and after it, from
# the first tick after the window's first paint, where only the tree's own work goes on.
#
# Usage: bench/foldertree.sh [RUNS]     (default 3; the worst stall of the runs is reported)
# The start-up rows time from the window's showing until the tree has opened its start folder.
# BENCH_TRACE=1 (or =after) in the environment prints the events of each run's longest stall.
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
    local worst=0 busiest=0 after=0 afterBusiest=0 seconds=()
    for ((i = 0; i < runs; i++)); do
        out=$(xvfb-run -a -s '-screen 0 1600x1200x24' "$bench" "$@")
        seconds+=("$(field seconds)")
        worst=$(larger "$worst" "$(field stall_ms)")
        busiest=$(larger "$busiest" "$(field busy_ms)")
        after=$(larger "$after" "$(field after_stall_ms)")
        afterBusiest=$(larger "$afterBusiest" "$(field after_busy_ms)")
    done
    printf '%-40s %6.1f ms (busiest %5.1f)   after showing %6.1f ms (busiest %5.1f)   done after %ss\n' \
        "$name" "$worst" "$busiest" "$after" "$afterBusiest" \
        "$(printf '%s\n' "${seconds[@]}" | sort -n | tail -1)"
}

# One figure of the bench's line in $out.
field() {
    sed -E "s/.*(^| )$1=([0-9.]+).*/\2/" <<<"$out"
}

larger() {
    awk -v a="$1" -v b="$2" 'BEGIN {print (b > a) ? b : a}'
}

echo "Longest stall of $runs runs, and the most processor time between two ticks (load: $(cut -d' ' -f1-3 /proc/loadavg))"
report "tree opens a folder of 100,000 folders" open "$big"
# The first row is the window's own first showing, with a start folder that costs nothing.
report "start-up, start folder /" startup /
report "start-up, start folder inside it" startup "$big/dir050000"
report "start-up, start folder missing below it" startup "$big/missing/deeper"
