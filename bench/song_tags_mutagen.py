#!/usr/bin/python3
"""The peer of the song scan benchmark: walks a folder like the song scan and reads title,
artist and album of every MP3, FLAC and Ogg Vorbis file with mutagen, using mutagen's lightest
reader for each format (ID3 alone, FLAC metadata, Ogg Vorbis comments). Prints one line a file."""
import os
import sys

from mutagen.flac import FLAC
from mutagen.id3 import ID3, ID3NoHeaderError
from mutagen.oggvorbis import OggVorbis


def first(values):
    return str(values[0]) if values else ""


def mp3_tags(path):
    try:
        tags = ID3(path)
    except ID3NoHeaderError:
        return "", "", ""
    return tuple(first(tags[key].text) if key in tags else "" for key in ("TIT2", "TPE1", "TALB"))


def vorbis_tags(reader, path):
    tags = reader(path).tags or {}
    return tuple(first(tags.get(key, [])) for key in ("title", "artist", "album"))


READERS = {
    ".mp3": mp3_tags,
    ".flac": lambda path: vorbis_tags(FLAC, path),
    ".ogg": lambda path: vorbis_tags(OggVorbis, path),
}


def main(root):
    paths = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            ext = os.path.splitext(name)[1].lower()
            if not name.startswith(".") and ext in READERS:
                paths.append((os.path.join(folder, name), ext))
    paths.sort()
    out = []
    for path, ext in paths[:1024]:
        title, artist, album = READERS[ext](path)
        out.append(f"{path}\t{title}\t{artist}\t{album}\n")
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
