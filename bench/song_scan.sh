#!/usr/bin/env bash
# The song scan against mutagen, side by side in one hyperfine run, warm cache:
#   tarvo-songs scan DATA     the Songs page's scan: walk, ids, library.txt, tags of every file
#   song_tags_mutagen.py      the same walk, mutagen reading the same three tags
# over 1,024 tagged MP3, FLAC and Ogg Vorbis files of 3 to 5 MB each (a cover picture in every
# fourth). Targets: the scan at most 300 ms and at least 10 times faster than mutagen.
#   bench/song_scan.sh [CORPUS_DIR]   (default build/bench-songs; about 3 GB, made once)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/machine.sh
. "$repo/bench/machine.sh"
print_machine
build=${BUILD_DIR:-$repo/build}
corpus=${1:-$build/bench-songs}
tool=$build/tarvo-songs
python=/usr/bin/python3
[ -x "$tool" ] || { echo "[bench] build the songs tool first (cmake --build build --target tarvo-songs)" >&2; exit 1; }

make_corpus() {
  local base=$corpus/base
  rm -rf "$corpus" && mkdir -p "$base" "$corpus/data"
  echo "[bench] encoding the base files"
  sox -n -r 44100 -b 16 -c 2 "$base/long.wav" synth 200 pinknoise vol 0.3
  sox -n -r 44100 -b 16 -c 2 "$base/short.wav" synth 35 pinknoise vol 0.3
  lame --quiet -b 192 "$base/long.wav" "$base/base.mp3"
  oggenc --quiet -q 3 "$base/long.wav" -o "$base/base.ogg"
  flac --silent -f "$base/short.wav" -o "$base/base.flac"
  rm "$base"/*.wav
  echo "[bench] copying and tagging 1,024 files"
  "$python" - "$base" "$corpus/data/songs" <<'EOF'
import os, shutil, sys
from mutagen.flac import FLAC, Picture
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC
from mutagen.oggvorbis import OggVorbis

base, songs = sys.argv[1:3]
cover = bytes(range(256)) * 240  # a 60 KB picture
for n in range(1024):
    ext = ("mp3", "flac", "ogg")[n % 3]
    folder = os.path.join(songs, f"Artist {n // 32:02d}", f"Album {n // 8:03d}")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{n:04d} Track.{ext}")
    shutil.copyfile(os.path.join(base, "base." + ext), path)
    title, artist, album = f"Song {n} \u00e9t\u00e9", f"Artist {n // 32}", f"Album {n // 8}"
    if ext == "mp3":
        tags = ID3()
        tags.add(TIT2(encoding=1, text=title))
        tags.add(TPE1(encoding=1, text=artist))
        tags.add(TALB(encoding=1, text=album))
        if n % 4 == 0:
            tags.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=cover))
        tags.save(path, v2_version=3)
    else:
        audio = (FLAC if ext == "flac" else OggVorbis)(path)
        audio["title"], audio["artist"], audio["album"] = title, artist, album
        if ext == "flac" and n % 4 == 0:
            picture = Picture()
            picture.type, picture.mime, picture.data = 3, "image/png", cover
            audio.add_picture(picture)
        audio.save()
EOF
  touch "$corpus/.complete"
}

[ -f "$corpus/.complete" ] || make_corpus
data=$corpus/data
scan_lines=$("$tool" scan "$data" | wc -l)
peer_lines=$("$python" "$repo/bench/song_tags_mutagen.py" "$data/songs" | wc -l)
echo "[bench] $(du -sh "$data/songs" | cut -f1) in $scan_lines files (scan) and $peer_lines files (mutagen)"
[ "$scan_lines" = 1024 ] && [ "$peer_lines" = 1024 ] || { echo "[bench] both sides must see 1,024 files" >&2; exit 1; }

hyperfine -N --warmup 3 --runs 20 --export-markdown "$corpus/result.md" \
  -n "tarvo-songs scan" "'$tool' scan '$data'" \
  -n "mutagen" "$python '$repo/bench/song_tags_mutagen.py' '$data/songs'"
