#!/usr/bin/env bash
# Regenerates the README's screenshots: the launcher draws its home screen and its Graphics
# settings page under a virtual X server, driven by its automation script, and writes them as BMP
# files, which are turned into docs/screenshots/home.png and docs/screenshots/settings.png.
#   scripts/screenshots.sh     (builds the launcher first; uses DISPLAY when set)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
out=$repo/docs/screenshots
cmake --build "$build" --target TarvoRecompiled payload >/dev/null

# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
make_installation

script="800:shot:$home/home.bmp;1200:ui:Settings;1700:ui:Graphics;2100:ui:graphics.quality"
script="$script;2500:hover:display.aspect;2900:move:1000:560;3300:shot:$home/settings.bmp;3700:quit"
$launcher_env RECOMP_LAUNCHER_SCRIPT="$script" "$build/TarvoRecompiled"
grep -h '^\[UI\]' "$home"/logs/*.err

mkdir -p "$out"
python3 - "$home" "$out" <<'PY'
# BMP (32-bit with colour masks, as the launcher writes them, or 24-bit) to PNG, standard library only.
import os, struct, sys, zlib

def bmp_to_png(src, dst):
    data = open(src, "rb").read()
    if data[:2] != b"BM":
        sys.exit(f"{src}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp, compression = struct.unpack_from("<HI", data, 28)
    if bpp == 32 and compression == 3:
        masks = struct.unpack_from("<III", data, 54)
    elif bpp in (24, 32):
        masks = (0xFF0000, 0x00FF00, 0x0000FF)
    else:
        sys.exit(f"{src}: {bpp}-bit BMP files are not handled")
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    step, stride = bpp // 8, (width * bpp // 8 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = bytearray(b"\0")
        for x in range(start, start + width * step, step):
            pixel = int.from_bytes(data[x:x + step], "little")
            row += bytes((pixel & m) >> s for m, s in zip(masks, shifts))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(dst, "wb").write(png)

home, out = sys.argv[1:3]
for name in ("home", "settings"):
    bmp_to_png(os.path.join(home, name + ".bmp"), os.path.join(out, name + ".png"))
    print(f"[screenshots] {os.path.join(out, name + '.png')}")
PY
