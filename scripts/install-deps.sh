#!/usr/bin/env bash
# Installs what building, running and testing Brevanto needs (Debian packages only).
# Usage: scripts/install-deps.sh [--bench]
set -euo pipefail

packages=(
    cmake make g++ pkg-config clang-format
    libwxgtk3.2-dev libgtest-dev libgmock-dev
    xvfb xauth dbus-x11 at-spi2-core git
    desktop-file-utils xdg-utils libglib2.0-dev libglib2.0-bin dpkg-dev
)
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(sed perl sd hyperfine time)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi
