#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence's SPDX line at the top of every tracked source file that lacks it: C and C++
# sources and headers, CMake files and shell scripts (after the shebang). Running it again
# changes nothing.
# Usage: scripts/add-spdx.sh          add the line where it is missing
#        scripts/add-spdx.sh --check  list the files without it and fail if there are any
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
    --check) check=true ;;
    "") ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

tag="SPDX-License-Identifier: MIT"

# The comment leader for a source file, or nothing when the file is not one the line goes in.
leader() {
    local file=$1
    case "$file" in
        *.c | *.cpp | *.h | *.hpp) echo "//" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh) echo "#" ;;
        *) if head -n 1 -- "$file" | grep -Eq '^#!.*[/ ](ba)?sh( |$)'; then echo "#"; fi ;;
    esac
}

missing=()
while IFS= read -r -d '' file; do
    [[ -f "$file" && ! -L "$file" ]] || continue
    comment=$(leader "$file")
    [[ -n "$comment" ]] || continue
    # The line counts where it stands: on the first line, or the second after a shebang.
    if head -n 2 -- "$file" | grep -q "$tag"; then
        continue
    fi
    missing+=("$file")
    if ! $check; then
        line="$comment $tag"
        if head -c 2 -- "$file" | grep -q '^#!'; then
            sed -i "1a $line" -- "$file"
        else
            sed -i "1i $line" -- "$file"
        fi
    fi
done < <(git ls-files -z)

if $check; then
    if ((${#missing[@]})); then
        printf 'No SPDX line: %s\n' "${missing[@]}" >&2
        echo "Run scripts/add-spdx.sh to add it." >&2
        exit 1
    fi
    echo "Every source file has its SPDX line."
elif ((${#missing[@]})); then
    printf 'Added the SPDX line to %d files.\n' "${#missing[@]}"
fi
