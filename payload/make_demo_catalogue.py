#!/usr/bin/env python3
"""Writes the development payload's demo mod catalogue: catalogue.json and one ZIP per mod version,
for the stand-in mod helper. Usage: make_demo_catalogue.py OUT_FOLDER COMMUNITY_PAGE

The packs are tiny stand-ins made here; they hold no game content.
"""

import json
import os
import sys
import zipfile

TEXTURE_KEYS = ["%064x" % n for n in range(1, 9)]


def texture_pack(version):
    manifest = "[pack]\nschema=1\nname=Crisp Menus\nversion=%s\n[textures]\n" % version
    manifest += "".join("%s=menu-%d.png\n" % (key, i) for i, key in enumerate(TEXTURE_KEYS))
    files = {"manifest.ini": manifest}
    for i in range(len(TEXTURE_KEYS)):
        files["menu-%d.png" % i] = "demo texture %d of version %s\n" % (i, version)
    return files


def language_pack(version):
    return {"language.ini": "[language]\nschema=1\nname=Sailor Speak\nversion=%s\n" % version,
            "text/menus.txt": "Ahoy = Hello\n"}


def fighter_pack(version):
    fighters = {"schema": 1, "id": "demo-fighter-trio", "name": "Demo Fighter Trio", "version": version,
                "fighters": ["Ash", "Birch", "Cedar"]}
    return {"demo-fighter-trio/fighters.json": json.dumps(fighters, indent=2) + "\n",
            "demo-fighter-trio/roster.txt": "Ash\nBirch\nCedar\n"}


def write_zip(path, files):
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in sorted(files.items()):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text)
    os.replace(path + ".tmp", path)
    return os.path.getsize(path)


def main(out, community):
    os.makedirs(out, exist_ok=True)
    mods = [
        {"id": "demo-crisp-menus", "name": "Crisp Menus (demo)", "authors": "Development payload",
         "description": "A demo texture pack of the development payload: eight stand-in menu textures.",
         "category": "textures", "page": community + "p/DemoAuthors/Crisp_Menus/",
         "versions": [("1.0.0", "release", texture_pack), ("1.1.0", "release", texture_pack),
                      ("1.2.0-rc1", "prerelease", texture_pack)]},
        {"id": "demo-sailor-speak", "name": "Sailor Speak (demo)", "authors": "Development payload",
         "description": "A demo language pack of the development payload.", "category": "language",
         "page": community + "p/DemoAuthors/Sailor_Speak/",
         "versions": [("1.0.0", "release", language_pack)]},
        {"id": "demo-fighter-trio", "name": "Demo Fighter Trio", "authors": "Development payload",
         "description": "A demo fighter pack of the development payload: three stand-in fighters.",
         "category": "fighters", "load_after": "demo-crisp-menus",
         "versions": [("1.0.0", "release", fighter_pack)]},
    ]
    catalogue = {"note": "demo catalogue of the development payload's stand-in mod helper", "mods": []}
    for mod in mods:
        entry = {k: v for k, v in mod.items() if k != "versions"}
        entry["versions"] = []
        for version, channel, make in mod["versions"]:
            name = "%s-%s.zip" % (mod["id"], version)
            size = write_zip(os.path.join(out, name), make(version))
            entry["versions"].append({"version": version, "channel": channel, "file": name, "bytes": size})
        catalogue["mods"].append(entry)
    text = json.dumps(catalogue, indent=2) + "\n"
    path = os.path.join(out, "catalogue.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
