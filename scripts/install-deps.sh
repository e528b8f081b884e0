#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Brevanto needs, in sets, with apt-get. Packages already installed
# are left as they are: nothing is upgraded.
# Usage: scripts/install-deps.sh [--test] [--bench] [--screenshots]
#   (no option)    building and running: compiler, CMake, wxWidgets, the icon renderer, xdg-utils
#   --test         also what scripts/test.sh needs: GoogleTest, clang-format, Xvfb, the
#                  accessibility bus and its Python client, the desktop and AppStream
#                  validators, GLib's headers, and the Debian packaging tools
#   --bench        also the tools bench/run.sh compares against
#   --screenshots  also what scripts/screenshots.sh drives the window with
set -euo pipefail

packages=(
    # Building.
    cmake make g++ pkg-config libwxgtk3.2-dev libglib2.0-dev librsvg2-bin libxxhash-dev
    libpcre2-dev
    # Running: the window opens listed files and the help page with xdg-open.
    xdg-utils
)
for set in "$@"; do
    case "$set" in
        --test)
            packages+=(
                clang-format libgtest-dev libgmock-dev libglib2.0-bin
                xvfb xauth dbus-x11 dbus-daemon at-spi2-core python3-pyatspi
                desktop-file-utils appstream man-db
                dpkg-dev debhelper lintian git patch e2fsprogs strace
            )
            ;;
        --bench) packages+=(sed perl sd ripgrep hyperfine time) ;;
        --screenshots) packages+=(xvfb xauth xdotool x11-utils imagemagick) ;;
        *)
            echo "usage: $0 [--test] [--bench] [--screenshots]" >&2
            exit 2
            ;;
    esac
done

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
        --no-upgrade "${missing[@]}"
fi
