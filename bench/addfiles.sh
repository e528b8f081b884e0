#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Add files in the window against `find DIR -type f -name PATTERN` on a generated tree (200,000
# files by default): the time until the list holds every matching file as a ratio to find, and
# the longest stall of the window's event loop during the run. Then the same with every file
# listed, followed by Go over all of them: the stalls of both, the resident memory each listed
# file takes beyond its path's bytes, and the time the menus' update takes (with no file and
# with every file selected). Then once more with Go showing its report: the longest stall until
# the report is open, while its view fills and while it closes.
#
# Usage: bench/addfiles.sh [RUNS] [FILES]   (default 5 runs, the median reported; FILES a
#                                            multiple of 10,000, default 200,000)
# BENCH_DIR chooses where the tree goes (default: /dev/shm when present, else a temp dir).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
files=${2:-200000}
if ((files < 10000 || files % 10000 != 0)); then
    echo "FILES must be a multiple of 10,000" >&2
    exit 2
fi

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
# The window reads its settings and keeps its run records here, never in the user's.
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$HOME"
tree=$work/tree

# FILES / 10,000 folders of 10 subfolders of 1,000 empty files each; one file in four is a .txt.
echo "Generating $files files in $work"
perl -e '
    my ($root, $folders) = @ARGV;
    for my $a (0 .. $folders - 1) {
        for my $b (0 .. 9) {
            my $d = sprintf("%s/dir%02d/sub%d", $root, $a, $b);
            system("mkdir", "-p", $d) == 0 or die;
            for my $f (0 .. 999) {
                my $ext = $f % 4 == 0 ? "txt" : "dat";
                open(my $fh, ">", sprintf("%s/file%04d.%s", $d, $f, $ext)) or die;
                close($fh);
            }
        }
    }' "$tree" $((files / 10000))
expected=$(find "$tree" -type f -name '*.txt' | wc -l)

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
worst() { sort -n | tail -1; }
field() { sed -nE "s/.*(^| )$1=([0-9.]+).*/\2/p" <<<"$2"; }
# For each ARRAY=NAME, appends the figure NAME of the bench's last output ($out) to ARRAY.
take() {
    local pair
    for pair in "$@"; do
        local -n into=${pair%%=*}
        into+=("$(field "${pair#*=}" "$out")")
        unset -n into
    done
}
show() { xvfb-run -a -s '-screen 0 1600x1200x24' "$bench" "$@"; }

find_times=() add_times=() stalls=() all_view=() all_stalls=() per_file=() go_times=() go_stalls=()
menus_none=() menus_all=() open_stalls=() fill_times=() fill_stalls=() close_stalls=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    find "$tree" -type f -name '*.txt' >/dev/null
    end=$(date +%s%N)
    find_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e9}')")
    out=$(show "$tree" '*.txt' "$expected")
    take add_times=seconds stalls=stall_ms
    out=$(show "$tree" '*' "$files" --go)
    take all_view=view_seconds all_stalls=stall_ms per_file=bytes_per_file go_times=go_seconds \
        go_stalls=go_stall_ms menus_none=menus_none_ms menus_all=menus_all_ms
    out=$(show "$tree" '*' "$files" --report)
    take open_stalls=report_open_stall_ms fill_times=report_fill_seconds \
        fill_stalls=report_fill_stall_ms close_stalls=report_close_stall_ms
done

find_median=$(printf '%s\n' "${find_times[@]}" | median)
add_median=$(printf '%s\n' "${add_times[@]}" | median)
echo "files matched:                  $expected of $files"
echo "find (median):                  ${find_median}s"
echo "Add files (median):             ${add_median}s"
echo "ratio to find:                  $(awk -v a="$add_median" -v f="$find_median" 'BEGIN {printf "%.2f", a / f}')"
echo "longest stall (worst of $runs):    $(printf '%s\n' "${stalls[@]}" | worst) ms"
echo "every file listed:"
echo "  view holds every row (median): $(printf '%s\n' "${all_view[@]}" | median)s"
echo "  longest stall (worst):         $(printf '%s\n' "${all_stalls[@]}" | worst) ms"
echo "  bytes a file beyond its path:  $(printf '%s\n' "${per_file[@]}" | median) (median)"
echo "Go over every file (median):    $(printf '%s\n' "${go_times[@]}" | median)s"
echo "  longest stall (worst):         $(printf '%s\n' "${go_stalls[@]}" | worst) ms"
echo "menus' update (median):         $(printf '%s\n' "${menus_none[@]}" | median) ms no file selected, $(printf '%s\n' "${menus_all[@]}" | median) ms all"
echo "Go with the report:"
echo "  longest stall until it is open (worst): $(printf '%s\n' "${open_stalls[@]}" | worst) ms"
echo "  until its view shows every line (median): $(printf '%s\n' "${fill_times[@]}" | median)s"
echo "  longest stall while it fills (worst):   $(printf '%s\n' "${fill_stalls[@]}" | worst) ms"
echo "  longest stall as it closes (worst):     $(printf '%s\n' "${close_stalls[@]}" | worst) ms"
