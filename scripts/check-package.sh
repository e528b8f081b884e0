#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package twice with `dpkg-buildpackage -us -uc -b`, from copies of the work
# tree in two folders of different names, and checks what a distribution would: the two builds
# are byte-identical; lintian reports no error and no warning; the binaries are hardened and
# stripped; the packaged desktop entry and AppStream metadata validate; and the packaged
# brevanto-cli edits a file. The packages are left in OUTDIR.
# Usage: scripts/check-package.sh [OUTDIR]   (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}

# The tracked files and the new ones not ignored, as they are in the work tree.
copy_tree() {
    mkdir -p "$1"
    git ls-files -z --cached --others --exclude-standard |
        tar --null -T - --ignore-failed-read -c 2>/dev/null | tar -x -C "$1"
}

build() {
    local dir=$1
    copy_tree "$dir"
    echo "Building the package in $dir"
    if ! (cd "$dir" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
        >"$dir.log" 2>&1; then
        tail -n 60 "$dir.log" >&2
        fail "dpkg-buildpackage failed"
    fi
}

build "$work/one/brevanto"
build "$work/other/brevanto-copy"

mapfile -t debs < <(cd "$work/one" && ls -- *.deb)
[[ " ${debs[*]} " == *" brevanto_"* && " ${debs[*]} " == *" brevanto-dbgsym_"* ]] ||
    fail "expected brevanto and brevanto-dbgsym, got: ${debs[*]}"
for deb in "${debs[@]}"; do
    cmp -- "$work/one/$deb" "$work/other/$deb" || fail "$deb differs between the two builds"
done
echo "Reproducible: ${debs[*]} byte-identical in both builds"

changes=("$work"/one/*.changes)
lintian --fail-on error,warning --display-info --pedantic -- "${changes[0]}" ||
    fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"

root=$work/root
dpkg-deb -x "$work/one/$(printf '%s\n' "${debs[@]}" | grep '^brevanto_')" "$root"

# Hardened: every compilation with dpkg-buildflags' fortified calls and stack protector (the
# build log is verbose), and the programs position-independent, with full RELRO and immediate
# binding; and stripped (the symbols are in brevanto-dbgsym).
compiles=$(grep -E '/(c\+\+|g\+\+|cc|gcc) .* -c ' "$work/one/brevanto.log" || true)
[[ -n "$compiles" ]] || fail "no compiler command in the build log"
if grep -v -e '-D_FORTIFY_SOURCE=2' <<<"$compiles" | grep -q . ||
    grep -v -e '-fstack-protector-strong' <<<"$compiles" | grep -q .; then
    fail "a file was compiled without the hardening flags"
fi
for program in brevanto brevanto-cli; do
    headers=$(readelf -W --file-header --program-headers --dynamic --section-headers \
        "$root/usr/bin/$program")
    grep -q 'Type:.*DYN' <<<"$headers" || fail "$program is not position-independent"
    grep -q 'GNU_RELRO' <<<"$headers" || fail "$program has no RELRO"
    grep -q 'BIND_NOW' <<<"$headers" || fail "$program is not bound immediately"
    ! grep -Eq '\.symtab|\.debug_info' <<<"$headers" || fail "$program is not stripped"
done
echo "Hardened and stripped: brevanto, brevanto-cli"

desktop-file-validate "$root/usr/share/applications/com.tavelon.Brevanto.desktop"
# --no-net: the project's web site need not be reachable from the machine that checks.
appstreamcli validate --no-net "$root/usr/share/metainfo/com.tavelon.Brevanto.metainfo.xml"

sample=$work/sample.txt
printf 'one fish\ntwo fish\n' >"$sample"
"$root/usr/bin/brevanto" --version | grep -q '^brevanto 1\.' || fail "brevanto --version"
"$root/usr/bin/brevanto-cli" --replace fish cat -- "$sample" >/dev/null
[[ "$(cat "$sample")" == $'one cat\ntwo cat' ]] || fail "the packaged brevanto-cli did not edit"
echo "The packaged brevanto-cli edits files"

mkdir -p "$out"
cp -- "$work"/one/*.deb "$work"/one/*.changes "$work"/one/*.buildinfo "$out"/
echo "Packages in $out: ${debs[*]}"
