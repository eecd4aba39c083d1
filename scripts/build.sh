#!/usr/bin/env bash
# Sets up the dependencies and builds everything into build/ (or $BUILD_DIR).
#   scripts/build.sh [extra cmake -D options]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
"$repo/scripts/setup-deps.sh"
cmake -S "$repo" -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
