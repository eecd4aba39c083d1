#!/usr/bin/env bash
# Regenerates the README's screenshots: the launcher draws its home screen and its Graphics
# settings page under a virtual X server, driven by its automation script, and writes them as
# docs/screenshots/home.png and docs/screenshots/settings.png.
#   scripts/screenshots.sh     (builds the launcher first; uses DISPLAY when set)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
out=$repo/docs/screenshots
cmake --build "$build" --target TarvoRecompiled payload >/dev/null

# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
make_installation
mkdir -p "$out"

script="800:shot:$home/home.png;1200:ui:Settings;1700:ui:Graphics;2100:ui:graphics.quality"
script="$script;2500:hover:display.aspect;2900:move:1000:560;3300:shot:$home/settings.png;3700:quit"
$launcher_env RECOMP_LAUNCHER_SCRIPT="$script" "$build/TarvoRecompiled"
grep -h '^\[UI\]' "$home"/logs/*.err

for name in home settings; do
  mv "$home/$name.png" "$out/$name.png"
  echo "[screenshots] $out/$name.png"
done
