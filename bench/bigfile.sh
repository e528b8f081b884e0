#!/bin/bash
# SPDX-License-Identifier: MIT
# One very large file edited in place: wall time, CPU time and peak resident size of brevanto-cli
# (its dry run, which prints the diff, and its run recorded and not), the minimal loop
# (bench/minloop.c) and sed -i. The file is made again from a
# pristine copy before each run, outside the timing.
#
#   bench/bigfile.sh [SIZE_MIB]      (default 4096; BIG_DIR, default a folder under /var/tmp)
#
# BIG_UTF16=1 makes the file UTF-16 LE with its byte order mark (the same lines, SIZE_MIB of
# file bytes) and times brevanto-cli alone, the other tools not reading UTF-16. BASELINE_CLI
# names another build of brevanto-cli to time beside it (as "baseline").
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${1:-4096}
work=${BIG_DIR:-/var/tmp/brevanto-bigfile}
mkdir -p "$work/tree" "$work/state"
# ccache speeds the build up where it is installed; the bench does not need it.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DBREVANTO_TESTS=OFF \
    -DBREVANTO_GUI=OFF -DBREVANTO_UNRECORDED_CLI=ON "${launcher[@]}" >/dev/null
cmake --build "$repo/build-bench" -j 2 --target brevanto-cli brevanto-cli-unrecorded >/dev/null
cc -O2 -pthread -o "$repo/build-bench/minloop" "$repo/bench/minloop.c"

utf16=${BIG_UTF16:-0}
pristine=$work/pristine.txt
[[ $utf16 == 1 ]] && pristine=$work/pristine-utf16.txt
if [[ ! -f $pristine || $(stat -c %s "$pristine") -lt $((size_mib << 20)) ]]; then
    # Source-like lines of 64 characters; one line in 64 holds the search text.
    python3 - "$pristine" "$size_mib" "$utf16" <<'PY'
import sys
path, mib, utf16 = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
line = b"    value = compute(alpha, beta, gamma); // a line of code\n"
line = line + b" " * (64 - len(line) - 1) + b"\n" if len(line) < 64 else line[:63] + b"\n"
hit = b"    year = 2025; // the year of the release, to be replaced\n"
hit = hit[:63] + b"\n" if len(hit) >= 64 else hit[:-1] + b" " * (64 - len(hit)) + b"\n"
block = (line * 63 + hit) * 1024
if utf16:
    block = block.decode("ascii").encode("utf-16-le")
with open(path, "wb") as out:
    if utf16:
        out.write(b"\xff\xfe")
    for _ in range((mib << 20) // len(block)):
        out.write(block)
PY
fi
file=$work/tree/big.txt
export XDG_STATE_HOME=$work/state

measure() {
    local name=$1
    shift
    cp "$pristine" "$file"
    rm -rf "$work/state/brevanto"
    sync
    /usr/bin/time -f "$name\t%e s wall\t%U s user\t%S s sys\t%M KiB peak" "$@" >/dev/null
}

measure dry-run "$repo/build-bench/cli/brevanto-cli" --dry-run --replace 2025 2026 -- "$file"
measure brevanto-cli "$repo/build-bench/cli/brevanto-cli" --replace 2025 2026 -- "$file"
if [[ -n ${BASELINE_CLI:-} ]]; then
    measure baseline "$BASELINE_CLI" --replace 2025 2026 -- "$file"
fi
measure unrecorded "$repo/build-bench/cli/brevanto-cli-unrecorded" --replace 2025 2026 -- "$file"
if [[ $utf16 != 1 ]]; then
    measure minloop "$repo/build-bench/minloop" replace "$work/tree" 2025 2026
    measure sed sed -i s/2025/2026/g "$file"
fi
rm -rf "$work/tree" "$work/state"
