#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Add files in the window against `find DIR -type f -name PATTERN` on a generated tree of
# 200,000 files: the time until the list holds every file as a ratio to find, and the longest
# stall of the window's event loop during the run.
#
# Usage: bench/addfiles.sh [RUNS]     (default 5; the median of the runs is reported)
# BENCH_DIR chooses where the tree goes (default: /dev/shm when present, else a temp dir).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build-bench-gui -DCMAKE_BUILD_TYPE=Release -DBREVANTO_BENCH=ON -DBREVANTO_TESTS=OFF \
    >/dev/null
cmake --build build-bench-gui -j "$(nproc)" --target addfiles_bench >/dev/null
bench=$PWD/build-bench-gui/bench/addfiles_bench

base=${BENCH_DIR:-}
if [[ -z "$base" ]]; then
    if [[ -d /dev/shm && -w /dev/shm ]]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/brevanto-addfiles.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The window reads its settings from here, never from the user's.
export XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
tree=$work/tree

# 20 folders of 10 subfolders of 1,000 files each; one file in four is a .txt.
echo "Generating 200,000 files in $work"
perl -e '
    my $root = shift;
    for my $a (0 .. 19) {
        for my $b (0 .. 9) {
            my $d = sprintf("%s/dir%02d/sub%d", $root, $a, $b);
            system("mkdir", "-p", $d) == 0 or die;
            for my $f (0 .. 999) {
                my $ext = $f % 4 == 0 ? "txt" : "dat";
                open(my $fh, ">", sprintf("%s/file%04d.%s", $d, $f, $ext)) or die;
                close($fh);
            }
        }
    }' "$tree"
expected=$(find "$tree" -type f -name '*.txt' | wc -l)

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

find_times=() add_times=() stalls=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    find "$tree" -type f -name '*.txt' >/dev/null
    end=$(date +%s%N)
    find_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e9}')")
    out=$(xvfb-run -a -s '-screen 0 1600x1200x24' "$bench" "$tree" '*.txt' "$expected")
    add_times+=("$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$out")")
    stalls+=("$(sed -E 's/.*stall_ms=([0-9.]+).*/\1/' <<<"$out")")
done

find_median=$(printf '%s\n' "${find_times[@]}" | median)
add_median=$(printf '%s\n' "${add_times[@]}" | median)
stall_max=$(printf '%s\n' "${stalls[@]}" | sort -n | tail -1)
echo "files matched:           $expected of 200000"
echo "find (median):           ${find_median}s"
echo "Add files (median):      ${add_median}s"
echo "ratio to find:           $(awk -v a="$add_median" -v f="$find_median" 'BEGIN {printf "%.2f", a / f}')"
echo "longest event-loop stall: ${stall_max} ms (worst of $runs runs)"
