#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Add files in the window against `find DIR -type f -name PATTERN` on a generated tree (200,000
# files by default): the time until the list holds every matching file as a ratio to find, and
# the longest stall of the window's event loop during the run. Then the same with every file
# listed, followed by Go over all of them: the stalls of both, the resident memory each listed
# file takes beyond its path's bytes, and the time the menus' update takes (with no file and
# with every file selected). Then once more with Go showing its report: the longest stall until
# the report is open, while its view fills, while its filter switches to a status and back to
# All, while Copy copies every line and while it closes. Then once more with a Go that changes
# every file, followed by File > Undo Last Run: the longest stall until the undo's report is
# open, while it fills and while it closes. Beside each stall, the window thread's CPU time in
# its busiest gap: on a loaded machine a stall well above it is a wait for a core.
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
stalls_cpu=() all_cpu=() go_cpu=() open_cpu=() fill_cpu=() close_cpu=()
status_times=() status_stalls=() status_cpu=() all_again_times=() all_again_stalls=() all_again_cpu=()
copy_times=() copy_stalls=() copy_cpu=() undo_go_times=() undo_times=() undo_stalls=() undo_cpu=()
undo_fill_times=() undo_fill_stalls=() undo_fill_cpu=() undo_close_stalls=() undo_close_cpu=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    find "$tree" -type f -name '*.txt' >/dev/null
    end=$(date +%s%N)
    find_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e9}')")
    out=$(show "$tree" '*.txt' "$expected")
    take add_times=seconds stalls=stall_ms stalls_cpu=cpu_ms
    out=$(show "$tree" '*' "$files" --go)
    take all_view=view_seconds all_stalls=stall_ms all_cpu=cpu_ms per_file=bytes_per_file \
        go_times=go_seconds go_stalls=go_stall_ms go_cpu=go_cpu_ms menus_none=menus_none_ms \
        menus_all=menus_all_ms
    out=$(show "$tree" '*' "$files" --report)
    take open_stalls=report_open_stall_ms open_cpu=report_open_cpu_ms \
        fill_times=report_fill_seconds fill_stalls=report_fill_stall_ms \
        fill_cpu=report_fill_cpu_ms status_times=filter_status_seconds \
        status_stalls=filter_status_stall_ms status_cpu=filter_status_cpu_ms \
        all_again_times=filter_all_seconds all_again_stalls=filter_all_stall_ms \
        all_again_cpu=filter_all_cpu_ms copy_times=copy_seconds copy_stalls=copy_stall_ms \
        copy_cpu=copy_cpu_ms close_stalls=report_close_stall_ms close_cpu=report_close_cpu_ms
    out=$(show "$tree" '*' "$files" --undo)
    take undo_go_times=undo_go_seconds undo_times=undo_open_seconds \
        undo_stalls=undo_open_stall_ms undo_cpu=undo_open_cpu_ms \
        undo_fill_times=undo_fill_seconds undo_fill_stalls=undo_fill_stall_ms \
        undo_fill_cpu=undo_fill_cpu_ms undo_close_stalls=undo_close_stall_ms \
        undo_close_cpu=undo_close_cpu_ms
done

find_median=$(printf '%s\n' "${find_times[@]}" | median)
add_median=$(printf '%s\n' "${add_times[@]}" | median)
# "W ms (busiest gap C ms)": the worst stall of the runs and the CPU time of the worst run's busiest gap.
stall() {
    local -n s=$1 c=$2
    printf '%s ms (busiest gap %s ms CPU)' "$(printf '%s\n' "${s[@]}" | worst)" \
        "$(printf '%s\n' "${c[@]}" | worst)"
}
med() { local -n m=$1; printf '%s\n' "${m[@]}" | median; }
echo "load average at the end:        $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files matched:                  $expected of $files"
echo "find (median):                  ${find_median}s"
echo "Add files (median):             ${add_median}s"
echo "ratio to find:                  $(awk -v a="$add_median" -v f="$find_median" 'BEGIN {printf "%.2f", a / f}')"
echo "longest stall (worst of $runs):    $(stall stalls stalls_cpu)"
echo "every file listed:"
echo "  view holds every row (median): $(med all_view)s"
echo "  longest stall (worst):         $(stall all_stalls all_cpu)"
echo "  bytes a file beyond its path:  $(med per_file) (median)"
echo "Go over every file (median):    $(med go_times)s"
echo "  longest stall (worst):         $(stall go_stalls go_cpu)"
echo "menus' update (median):         $(med menus_none) ms no file selected, $(med menus_all) ms all"
echo "Go with the report:"
echo "  longest stall until it is open (worst): $(stall open_stalls open_cpu)"
echo "  until its view shows every line (median): $(med fill_times)s"
echo "  longest stall while it fills (worst):   $(stall fill_stalls fill_cpu)"
echo "  filter to a status, until shown (median): $(med status_times)s"
echo "  longest stall (worst):                  $(stall status_stalls status_cpu)"
echo "  filter back to All, until shown (median): $(med all_again_times)s"
echo "  longest stall (worst):                  $(stall all_again_stalls all_again_cpu)"
echo "  Copy with no line selected (median):    $(med copy_times)s"
echo "  longest stall (worst):                  $(stall copy_stalls copy_cpu)"
echo "  longest stall as it closes (worst):     $(stall close_stalls close_cpu)"
echo "Go changing every file (median):  $(med undo_go_times)s"
echo "Undo Last Run:"
echo "  until its report is open (median):      $(med undo_times)s"
echo "  longest stall until then (worst):       $(stall undo_stalls undo_cpu)"
echo "  until its view shows every line (median): $(med undo_fill_times)s"
echo "  longest stall while it fills (worst):   $(stall undo_fill_stalls undo_fill_cpu)"
echo "  longest stall as it closes (worst):     $(stall undo_close_stalls undo_close_cpu)"
