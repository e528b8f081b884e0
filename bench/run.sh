#!/usr/bin/env bash
# Times brevanto-cli against sed -i, perl -pi, sd and a minimal C loop (bench/minloop.c) on the
# same jobs over generated corpora, checks that every tool produced the same files, and prints
# medians, ratios to the minimal loop and brevanto-cli's peak memory.
#
# Usage: bench/run.sh [RUNS]        (default 5 measured runs per tool; needs ~1.5 GB of space)
# BENCH_DIR chooses where the corpora go (default: /dev/shm when present, else a temp dir).
# BENCH_TOOLS chooses the tools (default: minloop brevanto-cli sed perl sd). BASELINE_CLI names
# another brevanto-cli (such as a build of an older commit) timed as the tool "baseline", so that
# the cost of a change shows against the minimal loop in the same run. SYNC_DIR (default
# /var/tmp) is where the cost of --sync is measured, on a disk rather than in memory.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${1:-5}

scripts/install-deps.sh --bench

# --- Build ------------------------------------------------------------------------------------
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBREVANTO_GUI=OFF -DBREVANTO_TESTS=OFF \
    >/dev/null
cmake --build build-bench -j "$(nproc)" --target brevanto-cli >/dev/null
cli=$repo/build-bench/cli/brevanto-cli
cc -O2 -o build-bench/minloop bench/minloop.c
minloop=$repo/build-bench/minloop

base=${BENCH_DIR:-}
if [[ -z "$base" ]]; then
    if [[ -d /dev/shm && -w /dev/shm ]]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/brevanto-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Corpora in $work"
# brevanto-cli records every run (the old content of each file it rewrites); the records go with
# the corpora, so that they cost what they cost beside them and never reach the user's own.
export XDG_STATE_HOME=$work/state

# --- Corpora ----------------------------------------------------------------------------------
# Deterministic text: lines of words, "foo" in about one line of eight. Every file ends with a
# line break, so that all tools agree on what "every line" means.
generate() {
    local kind=$1 dir=$2
    mkdir -p "$dir"
    perl -e '
        use strict; use warnings;
        my ($kind, $dir) = @ARGV;
        srand(20261216);
        my @words = qw(alpha beta gamma delta value index count buffer return static void
                       const struct while break begin end list table node);
        sub line {
            my ($width) = @_;
            my $s = "";
            $s .= $words[int(rand(@words))] . " " while length($s) < $width;
            $s = substr($s, 0, $width);
            substr($s, int(rand($width - 3)), 3) = "foo" if rand() < 0.125;
            return $s;
        }
        sub write_file {
            my ($path, $bytes, $eol) = @_;
            open(my $fh, ">:raw", $path) or die "$path: $!";
            my $size = 0;
            while ($size < $bytes) {
                my $l = line(63 - length($eol) + 1) . $eol;
                print $fh $l;
                $size += length($l);
            }
            close($fh);
        }
        if ($kind eq "small") {        # 45,000 files of 4 KiB in a nested tree
            for my $a (0 .. 44) { for my $b (0 .. 9) {
                my $d = sprintf("%s/d%02d/s%d", $dir, $a, $b);
                system("mkdir", "-p", $d) == 0 or die;
                write_file(sprintf("%s/f%03d.txt", $d, $_), 4096, "\n") for 0 .. 99;
            } }
        } elsif ($kind eq "large") {   # 3 files of 40 MiB
            write_file("$dir/big$_.log", 40 << 20, "\n") for 1 .. 3;
        } else {                       # source-like tree: 3,000 files, 100 B to 256 KiB, half CR LF
            for my $i (0 .. 2999) {
                my $d = sprintf("%s/m%d/p%d", $dir, $i % 10, ($i / 10) % 12);
                system("mkdir", "-p", $d) == 0 or die unless -d $d;
                my $ext = (".c", ".h", ".txt", ".html")[$i % 4];
                my $bytes = int(100 * exp(rand(log(2621))));
                write_file("$d/src$i$ext", $bytes, $i % 2 ? "\r\n" : "\n");
            }
        }
    ' "$kind" "$dir"
}

corpora=(small large mixed)
for corpus in "${corpora[@]}"; do
    generate "$corpus" "$work/pristine-$corpus"
done

checksum() {
    (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum |
        cut -c1-16)
}

# --- Jobs and tools ---------------------------------------------------------------------------
# Replace: a literal text by a longer one. Append: ";" before every line's CR LF or LF. Both: the
# replace, then the append, as one job (one run of each tool that can take both; sd cannot, so it
# makes two passes).
command_for() {
    local tool=$1 job=$2 dir=$3
    case "$tool/$job" in
    brevanto-cli/replace) echo "'$cli' -d '$dir' -r --replace foo barbaz >/dev/null" ;;
    brevanto-cli/append) echo "'$cli' -d '$dir' -r --line-end ';' >/dev/null" ;;
    brevanto-cli/both) echo "'$cli' -d '$dir' -r --replace foo barbaz --line-end ';' >/dev/null" ;;
    baseline/replace) echo "'$BASELINE_CLI' -d '$dir' -r --replace foo barbaz >/dev/null" ;;
    baseline/append) echo "'$BASELINE_CLI' -d '$dir' -r --line-end ';' >/dev/null" ;;
    baseline/both) echo "'$BASELINE_CLI' -d '$dir' -r --replace foo barbaz --line-end ';' >/dev/null" ;;
    minloop/replace) echo "'$minloop' replace '$dir' foo barbaz" ;;
    minloop/append) echo "'$minloop' lineend '$dir' ';'" ;;
    minloop/both) echo "'$minloop' both '$dir' foo barbaz ';'" ;;
    sed/replace) echo "find '$dir' -type f -exec sed -i 's/foo/barbaz/g' {} +" ;;
    sed/append) echo "find '$dir' -type f -exec sed -i 's/\\r\\?\$/;&/' {} +" ;;
    sed/both) echo "find '$dir' -type f -exec sed -i -e 's/foo/barbaz/g' -e 's/\\r\\?\$/;&/' {} +" ;;
    perl/replace) echo "find '$dir' -type f -exec perl -pi -e 's/foo/barbaz/g' {} +" ;;
    perl/append) echo "find '$dir' -type f -exec perl -pi -e 's/(\\r?)\$/;\$1/' {} +" ;;
    perl/both) echo "find '$dir' -type f -exec perl -pi -e 's/foo/barbaz/g; s/(\\r?)\$/;\$1/' {} +" ;;
    sd/replace) echo "find '$dir' -type f -exec sd -s foo barbaz {} +" ;;
    sd/append) echo "find '$dir' -type f -exec sd '\\r?\\n' ';\$0' {} +" ;;
    sd/both) echo "find '$dir' -type f -exec sd -s foo barbaz {} + && find '$dir' -type f -exec sd '\\r?\\n' ';\$0' {} +" ;;
    esac
}

read -r -a tools <<<"${BENCH_TOOLS:-minloop brevanto-cli sed perl sd}"
if [[ -n "${BASELINE_CLI:-}" ]]; then tools+=(baseline); fi
jobs=(replace append both)
results=$work/results.txt
: >"$results"
status=0
for corpus in "${corpora[@]}"; do
    for job in "${jobs[@]}"; do
        target=$work/run-$corpus
        expected=""
        for tool in "${tools[@]}"; do
            cmd=$(command_for "$tool" "$job" "$target")
            json=$work/$corpus-$job-$tool.json
            hyperfine --style none --warmup 1 --runs "$runs" \
                --prepare "rm -rf '$target' && cp -a '$work/pristine-$corpus' '$target'" \
                --export-json "$json" "$cmd" >/dev/null
            read -r median cpu < <(perl -MJSON::PP -0777 -ne '
                my $r = decode_json($_)->{results}[0];
                printf "%.3f %.3f\n", $r->{median}, $r->{user} + $r->{system}' "$json")
            sum=$(checksum "$target")
            if [[ -z "$expected" ]]; then
                expected=$sum
                if [[ "$sum" == "$(checksum "$work/pristine-$corpus")" ]]; then
                    echo "FAIL: $tool changed nothing on $corpus/$job" >&2
                    status=1
                fi
            fi
            agree=yes
            if [[ "$sum" != "$expected" ]]; then
                agree=NO
                status=1
            fi
            echo "$corpus $job $tool $median $cpu $agree" >>"$results"
            echo "  $corpus/$job/$tool: median ${median} s, result $sum" >&2
        done
    done
done

# --- Peak memory on the largest file ----------------------------------------------------------
rm -rf "$work/run-large" && cp -a "$work/pristine-large" "$work/run-large"
largest=$(find "$work/pristine-large" -type f -printf '%s\n' | sort -n | tail -1)
peak=$(/usr/bin/time -v "$cli" --replace foo barbaz "$work/run-large/big1.log" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

# --- The cost of --sync, on a disk ------------------------------------------------------------
sync_base=$(mktemp -d "${SYNC_DIR:-/var/tmp}/brevanto-sync.XXXXXX")
trap 'rm -rf "$work" "$sync_base"' EXIT
sync_results=()
for mode in "" "--sync"; do
    hyperfine --style none --warmup 1 --runs "$runs" \
        --prepare "rm -rf '$sync_base/run' && cp -a '$work/pristine-mixed' '$sync_base/run' && sync" \
        --export-json "$work/sync.json" \
        "XDG_STATE_HOME='$sync_base/state' '$cli' $mode -d '$sync_base/run' -r --replace foo barbaz >/dev/null" \
        >/dev/null
    sync_results+=("$(perl -MJSON::PP -0777 -ne 'printf "%.3f", decode_json($_)->{results}[0]{median}' \
        "$work/sync.json")")
done

# --- Table ------------------------------------------------------------------------------------
echo
echo "Wall time: median of $runs runs (s); CPU: mean user+system time (s); ratios to the minimal"
echo "loop; files restored before each run; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
perl -ane '
    BEGIN {
        printf "%-7s %-8s %-13s %8s %7s %8s %7s %5s\n",
            "corpus", "job", "tool", "wall", "ratio", "cpu", "ratio", "same";
    }
    my ($c, $j, $t, $m, $u, $a) = @F;
    @{$base{"$c/$j"}} = ($m, $u) if $t eq "minloop";
    my ($bm, $bu) = @{$base{"$c/$j"}};
    printf "%-7s %-8s %-13s %8.3f %6.2fx %8.3f %6.2fx %5s\n", $c, $j, $t, $m, $m / $bm, $u, $u / $bu, $a;
' "$results"
echo
perl -e 'printf "brevanto-cli peak memory, replace in one %d MiB file: %.1f MiB (%.2fx the file)\n",
    $ARGV[1] / 1048576, $ARGV[0] / 1024, $ARGV[0] * 1024 / $ARGV[1]' "$peak" "$largest"
echo "mixed/replace on $(df --output=fstype "$sync_base" | tail -1) in $sync_base: ${sync_results[0]} s" \
    "recorded as usual, ${sync_results[1]} s with --sync (median of $runs runs)"
exit $status
