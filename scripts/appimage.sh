#!/usr/bin/env bash
# Packs the built launcher and the development payload into one AppImage file:
# an AppDir (AppRun, the launcher, payload/) as a squashfs image behind our own runtime.
#   scripts/appimage.sh                      builds everything, then writes build/TarvoRecompiled.AppImage
#   scripts/appimage.sh --pack-only [--build-dir DIR] [--version X.Y.Z] [--out FILE]
#                                            packs what DIR (default build/) already holds; --version
#                                            writes another setup files version into the copy's payload
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
pack_only=0
version=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --pack-only) pack_only=1 ;;
    --build-dir) build=$2; shift ;;
    --version) version=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "appimage.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
out=${out:-$build/TarvoRecompiled.AppImage}

if [ "$pack_only" = 0 ]; then
  BUILD_DIR=$build "$repo/scripts/build.sh"
fi
for needed in "$build/TarvoRecompiled" "$build/appimage-runtime" "$build/payload/manifest.json"; do
  [ -e "$needed" ] || { echo "appimage.sh: $needed is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-appimage-XXXXXX")
trap 'rm -rf "$work"' EXIT
appdir=$work/AppDir
mkdir -p "$appdir"
cp "$build/TarvoRecompiled" "$appdir/TarvoRecompiled"
strip --strip-debug "$appdir/TarvoRecompiled"
cp -a "$build/payload" "$appdir/payload"
ln -s TarvoRecompiled "$appdir/AppRun"
cat > "$appdir/TarvoRecompiled.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tarvo Recompiled
Exec=TarvoRecompiled
Categories=Game;
Terminal=false
DESKTOP
if [ -n "$version" ]; then
  sed -i "s/\"version\": \"[^\"]*\"/\"version\": \"$version\"/" "$appdir/payload/manifest.json"
fi

mksquashfs "$appdir" "$work/image.squashfs" -root-owned -noappend -comp zstd -quiet -no-progress >/dev/null
cat "$build/appimage-runtime" "$work/image.squashfs" > "$out.part"
chmod 0755 "$out.part"
mv -f "$out.part" "$out"
echo "$out"
