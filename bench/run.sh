#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times brevanto-cli against sed -i, perl -pi, sd and a minimal C loop (bench/minloop.c) on the
# same jobs over generated corpora, checks that every tool produced the same files, and prints
# medians, ratios to the minimal loop and brevanto-cli's peak memory.
#
# Usage: bench/run.sh [RUNS]        (default 5 measured runs per tool; needs ~1.5 GB of space)
# BENCH_DIR chooses where the corpora go (default: /dev/shm when present, else a temp dir).
# BENCH_TOOLS chooses the tools (default: minloop minloop-2t brevanto-cli brevanto-j1 unrecorded sed
# perl sd rg-sed); rg-sed is ripgrep listing the files that match, piped to sed -i; minloop-2t is the minimal loop on two threads (-j 2), ratios stay against minloop's one
# thread. BASELINE_CLI names
# another brevanto-cli (such as a build of an older commit) timed as the tool "baseline", so that
# the cost of a change shows against the minimal loop in the same run. SYNC_DIR (default
# /var/tmp) is where the cost of --sync is measured, on a disk rather than in memory.
# BENCH_CORPORA and BENCH_JOBS choose the corpora and the jobs (default: all of them); BENCH_SYNC=0
# leaves out the cost of --sync.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${1:-5}

scripts/install-deps.sh --bench

# --- Build ------------------------------------------------------------------------------------
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBREVANTO_GUI=OFF -DBREVANTO_TESTS=OFF \
    -DBREVANTO_UNRECORDED_CLI=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target brevanto-cli brevanto-cli-unrecorded >/dev/null
cli=$repo/build-bench/cli/brevanto-cli
unrecorded=$repo/build-bench/cli/brevanto-cli-unrecorded
cc -O2 -pthread -o build-bench/minloop bench/minloop.c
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
# Deterministic text: lines of words, "foo" in about one line of eight, "Foo" or "FOO" in one of
# 32 and an address "WORD@example.com" in one of 64; "node node node" happens to stand in about
# one small file in 16, a quarter of the mixed ones and every large one. Every file ends with a line break, so that
# all tools agree on what "every line" means.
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
            substr($s, int(rand($width - 3)), 3) = (qw(Foo FOO))[int(rand(2))] if rand() < 1 / 32;
            if (rand() < 1 / 64) {
                my $address = $words[int(rand(@words))] . "\@example.com";
                substr($s, int(rand($width - length($address))), length($address)) = $address;
            }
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

read -r -a corpora <<<"${BENCH_CORPORA:-small large mixed}"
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
# makes two passes). Regex: a pattern with a group, replaced with the group. Nocase: the literal
# text of Replace found ignoring case. Rare: a literal text that only some files hold (the job where
# listing the matching files first and editing only those pays). The minimal loop does not do
# regex and nocase; minloop-2t is the
# same loop with two threads taking directories from a shared queue, for what one process on two
# cores can reach at the least.
# brevanto-cli runs on one worker per core; brevanto-j1 is the same program with --jobs 1 (one
# worker, files read ahead on a second thread), for the scaling from 1 to 2 workers; unrecorded is
# the same program built without the run journal, for what recording costs.
brevanto_args() {
    case "$1" in
    replace) echo "--replace foo barbaz" ;;
    append) echo "--line-end ';'" ;;
    both) echo "--replace foo barbaz --line-end ';'" ;;
    regex) echo "-E --replace '(\\w+)@example\\.com' '\$1@example.org'" ;;
    nocase) echo "-i --replace foo barbaz" ;;
    rare) echo "--replace 'node node node' 'node, node, node'" ;;
    esac
}

# `rg -l` over the directory $1 with the pattern arguments $2, piped to `sed -i` with the script
# $3 (and sed's option $4).
rg_sed() {
    echo "rg -l -0 -uu $2 '$1' | xargs -0 -r sed ${4:-} -i '$3'"
}

command_for() {
    local tool=$1 job=$2 dir=$3 program="" loop="'$minloop'"
    if [[ "$tool" == minloop-2t ]]; then
        tool=minloop
        loop="'$minloop' -j 2"
    fi
    case "$tool" in
    brevanto-cli) program="'$cli'" ;;
    brevanto-j1) program="'$cli' --jobs 1" ;;
    unrecorded) program="'$unrecorded'" ;;
    baseline) program="'$BASELINE_CLI'" ;;
    esac
    if [[ -n "$program" ]]; then
        echo "$program -d '$dir' -r $(brevanto_args "$job") >/dev/null"
        return
    fi
    case "$tool/$job" in
    minloop/replace) echo "$loop replace '$dir' foo barbaz" ;;
    minloop/append) echo "$loop lineend '$dir' ';'" ;;
    minloop/both) echo "$loop both '$dir' foo barbaz ';'" ;;
    minloop/rare) echo "$loop replace '$dir' 'node node node' 'node, node, node'" ;;
    sed/replace) echo "find '$dir' -type f -exec sed -i 's/foo/barbaz/g' {} +" ;;
    sed/append) echo "find '$dir' -type f -exec sed -i 's/\\r\\?\$/;&/' {} +" ;;
    sed/both) echo "find '$dir' -type f -exec sed -i -e 's/foo/barbaz/g' -e 's/\\r\\?\$/;&/' {} +" ;;
    perl/replace) echo "find '$dir' -type f -exec perl -pi -e 's/foo/barbaz/g' {} +" ;;
    perl/append) echo "find '$dir' -type f -exec perl -pi -e 's/(\\r?)\$/;\$1/' {} +" ;;
    perl/both) echo "find '$dir' -type f -exec perl -pi -e 's/foo/barbaz/g; s/(\\r?)\$/;\$1/' {} +" ;;
    sd/replace) echo "find '$dir' -type f -exec sd -s foo barbaz {} +" ;;
    sd/append) echo "find '$dir' -type f -exec sd '\\r?\\n' ';\$0' {} +" ;;
    sd/both) echo "find '$dir' -type f -exec sd -s foo barbaz {} + && find '$dir' -type f -exec sd '\\r?\\n' ';\$0' {} +" ;;
    sed/regex) echo "find '$dir' -type f -exec sed -E -i 's/(\\w+)@example\\.com/\\1@example.org/g' {} +" ;;
    perl/regex)
        echo "find '$dir' -type f -exec perl -pi -e 's/(\\w+)\\@example\\.com/\$1\\@example.org/g' {} +" ;;
    sd/regex) echo "find '$dir' -type f -exec sd '(\\w+)@example\\.com' '\$1@example.org' {} +" ;;
    sed/nocase) echo "find '$dir' -type f -exec sed -i 's/foo/barbaz/gI' {} +" ;;
    perl/nocase) echo "find '$dir' -type f -exec perl -pi -e 's/foo/barbaz/gi' {} +" ;;
    sd/nocase) echo "find '$dir' -type f -exec sd -f i -s foo barbaz {} +" ;;
    sed/rare) echo "find '$dir' -type f -exec sed -i 's/node node node/node, node, node/g' {} +" ;;
    perl/rare) echo "find '$dir' -type f -exec perl -pi -e 's/node node node/node, node, node/g' {} +" ;;
    sd/rare) echo "find '$dir' -type f -exec sd -s 'node node node' 'node, node, node' {} +" ;;
    # ripgrep lists the files that hold a match (-uu: hidden and ignored files too, as the others
    # take them), and sed -i edits only those. Every line matches the line-end jobs.
    rg-sed/replace) rg_sed "$dir" "-F foo" "s/foo/barbaz/g" ;;
    rg-sed/append) rg_sed "$dir" "''" "s/\r\?\$/;&/" ;;
    rg-sed/both) rg_sed "$dir" "''" "s/foo/barbaz/g; s/\r\?\$/;&/" ;;
    rg-sed/regex) rg_sed "$dir" "'(\w+)@example\.com'" "s/(\w+)@example\.com/\1@example.org/g" -E ;;
    rg-sed/nocase) rg_sed "$dir" "-i -F foo" "s/foo/barbaz/gI" ;;
    rg-sed/rare) rg_sed "$dir" "-F 'node node node'" "s/node node node/node, node, node/g" ;;
    esac
}

read -r -a tools <<<"${BENCH_TOOLS:-minloop minloop-2t brevanto-cli brevanto-j1 unrecorded sed perl sd rg-sed}"
if [[ -n "${BASELINE_CLI:-}" && " ${tools[*]} " != *" baseline "* ]]; then tools+=(baseline); fi
read -r -a jobs <<<"${BENCH_JOBS:-replace append both regex nocase rare}"
results=$work/results.txt
: >"$results"
status=0
for corpus in "${corpora[@]}"; do
    for job in "${jobs[@]}"; do
        target=$work/run-$corpus
        expected=""
        for tool in "${tools[@]}"; do
            cmd=$(command_for "$tool" "$job" "$target")
            if [[ -z "$cmd" ]]; then continue; fi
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

# --- Peak memory on the largest file (with the large corpus) ------------------------------------
peak=""
if [[ -d "$work/pristine-large" ]]; then
    rm -rf "$work/run-large" && cp -a "$work/pristine-large" "$work/run-large"
    largest=$(find "$work/pristine-large" -type f -printf '%s\n' | sort -n | tail -1)
    peak=$(/usr/bin/time -v "$cli" --replace foo barbaz "$work/run-large/big1.log" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
fi

# --- The cost of --sync, on a disk ------------------------------------------------------------
sync_base=$(mktemp -d "${SYNC_DIR:-/var/tmp}/brevanto-sync.XXXXXX")
trap 'rm -rf "$work" "$sync_base"' EXIT
sync_results=()
[[ -d "$work/pristine-mixed" && "${BENCH_SYNC:-1}" != 0 ]] && for mode in "" "--sync"; do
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
echo "loop (to brevanto-cli for the regex and nocase jobs, which the loop does not do); files"
echo "restored before each run; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
perl -ane '
    BEGIN {
        printf "%-7s %-8s %-13s %8s %7s %8s %7s %5s\n",
            "corpus", "job", "tool", "wall", "ratio", "cpu", "ratio", "same";
    }
    my ($c, $j, $t, $m, $u, $a) = @F;
    @{$base{"$c/$j"}} = ($m, $u) if $t eq "minloop" || !$base{"$c/$j"};
    my ($bm, $bu) = @{$base{"$c/$j"}};
    printf "%-7s %-8s %-13s %8.3f %6.2fx %8.3f %6.2fx %5s\n", $c, $j, $t, $m, $m / $bm, $u, $u / $bu, $a;
' "$results"
if [[ -n "$peak" ]]; then
    echo
    perl -e 'printf "brevanto-cli peak memory, replace in one %d MiB file: %.1f MiB (%.2fx the file)\n",
        $ARGV[1] / 1048576, $ARGV[0] / 1024, $ARGV[0] * 1024 / $ARGV[1]' "$peak" "$largest"
fi
if ((${#sync_results[@]})); then
    echo "mixed/replace on $(df --output=fstype "$sync_base" | tail -1) in $sync_base: ${sync_results[0]} s" \
        "recorded as usual, ${sync_results[1]} s with --sync (median of $runs runs)"
fi
exit $status
