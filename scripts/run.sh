#!/usr/bin/env bash
# Installs what building and running need (no test tools), builds, and starts the Brevanto
# window. Arguments are passed on (a directory to start in).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBREVANTO_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target brevanto
exec build/app/brevanto "$@"
