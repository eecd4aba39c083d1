#!/usr/bin/env bash
# Packs the built launcher and the development payload into one AppImage file:
# an AppDir (AppRun, the launcher, payload/ with its own interpreter, the desktop entry, icons and
# AppStream file) as a squashfs image behind our own runtime.
#   scripts/appimage.sh                      the release: builds the programs against Debian 11
#                                            (scripts/release-build.sh) into build-release/ (or
#                                            $BUILD_DIR) and writes TarvoRecompiled.AppImage there
#   scripts/appimage.sh --pack-only [--build-dir DIR] [--version X.Y.Z] [--out FILE]
#                                            packs what DIR (default build/) already holds; --version
#                                            writes another setup files version into the copy's payload
# A build made for an older C library (its CMake cache names TARVO_GLIBC_BASELINE) is packed only
# when no program in it, nor the runtime, asks for a newer one.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-}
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
if [ "$pack_only" = 0 ]; then
  build=${build:-$repo/build-release}
  BUILD_DIR=$build "$repo/scripts/release-build.sh"
fi
build=${build:-$repo/build}
out=${out:-$build/TarvoRecompiled.AppImage}
glibc_max=$(sed -n 's/^TARVO_GLIBC_BASELINE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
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
# Desktop integration: the menu entry, the icon (the launcher's 256x256 drawing and the same as
# SVG) and the AppStream description, each checked by its validator where it is installed.
pack=$repo/packaging/appimage
icons=$appdir/usr/share/icons/hicolor
mkdir -p "$icons/256x256/apps" "$icons/scalable/apps" "$appdir/usr/share/applications" "$appdir/usr/share/metainfo"
cp "$pack/TarvoRecompiled.desktop" "$appdir/TarvoRecompiled.desktop"
ln -s ../../../TarvoRecompiled.desktop "$appdir/usr/share/applications/TarvoRecompiled.desktop"
cp "$build/payload/engine/steam-art/icon.png" "$icons/256x256/apps/TarvoRecompiled.png"
cp "$pack/TarvoRecompiled.svg" "$icons/scalable/apps/TarvoRecompiled.svg"
ln -s usr/share/icons/hicolor/256x256/apps/TarvoRecompiled.png "$appdir/TarvoRecompiled.png"
ln -s TarvoRecompiled.png "$appdir/.DirIcon"
app_version=$(sed -n 's/^project(TarvoRecompiled VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
release_date=$(git -C "$repo" log -1 --format=%cs 2>/dev/null || date -u +%F)
metainfo=$appdir/usr/share/metainfo/org.tarvorecompiled.TarvoRecompiled.metainfo.xml
sed -e "s/@VERSION@/$app_version/" -e "s/@DATE@/$release_date/" "$pack/TarvoRecompiled.metainfo.xml" > "$metainfo"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$appdir/TarvoRecompiled.desktop" \
    || { echo "appimage.sh: the desktop entry is not valid" >&2; exit 1; }
fi
if command -v appstreamcli >/dev/null; then
  report=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) \
    || { echo "$report" >&2; echo "appimage.sh: the AppStream file is not valid" >&2; exit 1; }
fi
if [ -n "$version" ]; then
  sed -i "s/\"version\": \"[^\"]*\"/\"version\": \"$version\"/" "$appdir/payload/manifest.json"
fi

# No link or run path may lead out of the image: it would name this machine and break elsewhere.
# A release build's programs must not need a newer C library than the one it was made for.
if [ -n "$glibc_max" ]; then
  "$repo/scripts/check-appdir.sh" --glibc "$glibc_max" "$appdir" "$build/appimage-runtime" >&2 \
    || { echo "appimage.sh: the AppDir points outside itself or needs a C library newer than $glibc_max" >&2; exit 1; }
else
  "$repo/scripts/check-appdir.sh" "$appdir" >&2 || { echo "appimage.sh: the AppDir points outside itself" >&2; exit 1; }
fi

mksquashfs "$appdir" "$work/image.squashfs" -root-owned -noappend -comp zstd -quiet -no-progress >/dev/null
cat "$build/appimage-runtime" "$work/image.squashfs" > "$out.part"
chmod 0755 "$out.part"
mv -f "$out.part" "$out"
echo "$out"
