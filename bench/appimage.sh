#!/usr/bin/env bash
# The AppImage's start-up cost: start-up to the first drawn frame of build/TarvoRecompiled.AppImage,
# started as the installed copy (so it goes straight to its window), side by side with the bare
# build/TarvoRecompiled in one hyperfine run on the same display; the extraction fallback (no FUSE)
# is measured as a third row. Target: the AppImage at most 1.3 times the bare program. First it
# prints the image's size and what the payload's interpreter adds to it (target: under 25 MB in all).
#   bench/appimage.sh       needs a build; uses DISPLAY, or starts a private virtual X server
#   BUILD_DIR=build-release bench/appimage.sh    the release image (scripts/appimage.sh)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/machine.sh
. "$repo/bench/machine.sh"
print_machine
build=${BUILD_DIR:-$repo/build}
launcher=$build/TarvoRecompiled
image=$build/TarvoRecompiled.AppImage

# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
require_programs "$launcher" "$image"
make_installation

# The interpreter's share: its folder packed alone the way the image is packed.
mksquashfs "$build/payload/python" "$home/python.squashfs" -root-owned -noappend -comp zstd -quiet -no-progress >/dev/null
awk -v all="$(stat -c %s "$image")" -v py="$(stat -c %s "$home/python.squashfs")" 'BEGIN {
  printf "[bench] AppImage size: %.1f MB, of which the payload'"'"'s interpreter about %.1f MB (target: under 25 MB in all)\n", all / 1e6, py / 1e6 }'

# The AppImage as the installed copy, recorded with its own setup files' version and commit.
installed=$home/Applications/TarvoRecompiled.AppImage
mkdir -p "$home/Applications" "$home/.local/share/TarvoRecompiled" "$home/tmp"
cp "$image" "$installed"
version=$(sed -n 's/.*"version": "\([^"]*\)".*/\1/p' "$build/payload/manifest.json")
commit=$(sed -n 's/.*"source_commit": "\([^"]*\)".*/\1/p' "$build/payload/manifest.json")
printf '{"app": "%s", "version": "%s", "commit": "%s"}\n' "$installed" "$version" "$commit" \
  > "$home/.local/share/TarvoRecompiled/location.json"

run_env="$launcher_env TMPDIR=$home/tmp RECOMP_LAUNCHER_SCRIPT=1:quit"
hyperfine --warmup 3 --runs 20 --export-json "$home/appimage.json" \
  -n appimage "$run_env $installed" \
  -n bare "$run_env $launcher" \
  -n appimage-extracted "$run_env TARVO_APPIMAGE_EXTRACT=1 $installed"
python3 - "$home/appimage.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"[bench] start-up to first frame: AppImage {runs['appimage']*1000:.1f} ms, bare {runs['bare']*1000:.1f} ms, "
      f"ratio {runs['appimage']/runs['bare']:.2f} (target <= 1.3); extracted without FUSE "
      f"{runs['appimage-extracted']*1000:.1f} ms, ratio {runs['appimage-extracted']/runs['bare']:.2f}")
PY
