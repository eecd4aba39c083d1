#!/usr/bin/env bash
# Sets up, builds, and starts the launcher on the development payload (build/payload) with the
# demo dump (build/demo-dump) as the suggested dump. Extra arguments go to the launcher.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/build.sh"
exec "$repo/build/TarvoRecompiled" --dump "$repo/build/demo-dump" "$@"
