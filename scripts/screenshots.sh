#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the screenshots of the README and the AppStream metadata from the real window: starts
# build/app/brevanto under Xvfb on a small fixture tree (with settings of its own in a temporary
# folder), drives it with xdotool as a user would by keyboard, and captures
#   res/screenshots/main-window.png  the file list and two edit commands, before Go
#   res/screenshots/preview.png      the preview of the run, over the window
#   res/screenshots/report.png       the report of the run, over the window
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build; the brevanto target is built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=res/screenshots
scripts/install-deps.sh --screenshots
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBREVANTO_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target brevanto >/dev/null
program=$(realpath "$build/app/brevanto")
# Debian's convert may be shadowed by a stand-in: use ImageMagick's own names.
import=$(command -v import-im6.q16 || command -v import)

work=$(mktemp -d)
app_pid=
xvfb_pid=
cleanup() {
    for pid in $app_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work" /tmp/brevanto-demo
}
trap cleanup EXIT

# The fixture: a small website with last year's date in it, at a fixed path so that the
# pictures show the same paths every time.
site=/tmp/brevanto-demo/website
rm -rf /tmp/brevanto-demo
mkdir -p "$site/news" "$site/docs/guide"
for page in index about contact news/archive news/2025-summer docs/guide/install; do
    printf '<html><body>\n<p>Acme Widgets, (c) 2025</p>\n</body></html>\n' >"$site/$page.html"
done
printf 'Release plan 2025\n' >"$site/docs/plan.txt"
printf 'body { color: #333; }\n' >"$site/style.css"

# A display of our own: the first free number from 90 on.
display=90
while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data HOME=$work
export GTK_THEME=Adwaita NO_AT_BRIDGE=1
"$program" "$site" >"$work/brevanto.log" 2>&1 &
app_pid=$!

# The main window, once the splash window has gone: the one visible window named "Brevanto".
window=
for _ in $(seq 100); do
    mapfile -t windows < <(xdotool search --onlyvisible --name '^Brevanto$' 2>/dev/null || true)
    if ((${#windows[@]} == 1)) && [[ "$(xwininfo -id "${windows[0]}" | awk '/Width:/ {print $2}')" -gt 600 ]]; then
        window=${windows[0]}
        break
    fi
    sleep 0.2
done
[[ -n "$window" ]] || { cat "$work/brevanto.log" >&2; echo "screenshots: no window" >&2; exit 1; }
# Larger than its least size, as a user would make it: the lists take the room.
xdotool windowmove "$window" 0 0 windowsize "$window" 1360 860 windowfocus --sync "$window"
sleep 0.5

keys() { xdotool key --window "$window" --delay 50 "$@"; sleep 0.3; }
# Prints the visible window titled exactly $1 once it shows (waits up to 10 s), or fails.
shown() {
    local found=
    for _ in $(seq 50); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [[ -n "$found" ]] && break
        sleep 0.2
    done
    [[ -n "$found" ]] || { echo "screenshots: no $1 window" >&2; return 1; }
    echo "$found"
}
text() { xdotool type --window "$window" --delay 20 -- "$1"; sleep 0.2; }

# File types, subdirectories, Add files (Enter in the types box).
keys alt+t ctrl+a
text '*.html; *.txt'
keys alt+b alt+t Return
sleep 2
# Two commands: Enter in the "with" box adds a command.
keys alt+r Tab
text '2025'
keys Tab
text '2026'
keys Return
keys alt+r Tab
text 'Acme Widgets'
keys Tab
text 'Tavelon'
keys Return
sleep 0.5

mkdir -p "$out"
"$import" -window "$window" "$out/main-window.png"

# Preview, then Cancel: it changes nothing.
keys alt+p
preview=$(shown Preview)
sleep 1
"$import" -window root -crop 1360x860+0+0 +repage "$out/preview.png"
xdotool windowfocus --sync "$preview" key Escape
sleep 0.5
xdotool windowfocus --sync "$window"
sleep 0.3

# Go: a fresh settings folder has "Show report on completion" checked.
keys alt+g
shown Results >/dev/null
sleep 1
"$import" -window root -crop 1360x860+0+0 +repage "$out/report.png"
echo "Screenshots in $out: main-window.png preview.png report.png"
