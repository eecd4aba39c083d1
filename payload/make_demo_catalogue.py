#!/usr/bin/env python3
"""Writes the demo mod catalogue that the local community-site server (tests/support/mods_site.py)
serves: packages.json in the shape of the community site's package list, and one ZIP per package
version. Usage: make_demo_catalogue.py OUT_FOLDER

In packages.json the text "{site}" stands for the server's own address; the server puts it in.
The packs are tiny stand-ins made here; they hold no game content.
"""

import hashlib
import json
import os
import sys
import zipfile

TEXTURE_KEYS = ["%064x" % n for n in range(1, 9)]
COMMUNITY = "tarvo-recompiled"


def texture_pack(version):
    manifest = "[pack]\nschema=1\nname=Crisp Menus\nversion=%s\n[textures]\n" % version
    manifest += "".join("%s=menu-%d.png\n" % (key, i) for i, key in enumerate(TEXTURE_KEYS))
    files = {"manifest.ini": manifest}
    for i in range(len(TEXTURE_KEYS)):
        files["menu-%d.png" % i] = "demo texture %d of version %s\n" % (i, version)
    # Bytes that do not compress, so a slow download takes a while and its progress can be seen.
    blob = b"".join(hashlib.sha256(b"%s %d" % (version.encode(), n)).digest() for n in range(8192))
    files["preview.bin"] = blob
    return files


def language_pack(version):
    return {"language.ini": "[language]\nschema=1\nname=Sailor Speak\nversion=%s\n" % version,
            "text/menus.txt": "Ahoy = Hello\n"}


def fighter_pack(version):
    fighters = {"schema": 1, "id": "DemoAuthors-Fighter_Trio", "name": "Demo Fighter Trio", "version": version,
                "fighters": ["Ash", "Birch", "Cedar"]}
    return {"fighters.json": json.dumps(fighters, indent=2) + "\n", "roster.txt": "Ash\nBirch\nCedar\n"}


def write_zip(path, files, package, version, description):
    """A package ZIP as the site hands them out: manifest.json, icon.png and README.md at the root
    beside the mod's own files."""
    files = dict(files)
    files["manifest.json"] = json.dumps({"name": package, "version_number": version, "website_url": "",
                                         "description": description, "dependencies": []}) + "\n"
    files["icon.png"] = "demo icon\n"
    files["README.md"] = "# %s\n\n%s\n" % (package, description)
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in sorted(files.items()):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text)
    os.replace(path + ".tmp", path)
    return os.path.getsize(path)


def package(out, owner, name, description, categories, versions, make, dependencies=(), deprecated=False):
    full = "%s-%s" % (owner, name)
    entry = {"name": name, "full_name": full, "owner": owner,
             "package_url": "{site}/c/%s/p/%s/%s/" % (COMMUNITY, owner, name),
             "date_updated": "2024-01-01T00:00:00Z", "uuid4": "00000000-0000-4000-8000-%012d" % len(full),
             "is_deprecated": deprecated, "is_pinned": False, "has_nsfw_content": False,
             "categories": categories, "versions": []}
    for version in reversed(versions):  # newest first, as the site lists them
        file = "%s-%s.zip" % (full, version)
        size = write_zip(os.path.join(out, file), make(version), name, version, description)
        entry["versions"].append({
            "name": name, "full_name": "%s-%s" % (full, version), "version_number": version,
            "description": description, "icon": "{site}/icons/%s.png" % full,
            "dependencies": list(dependencies), "download_url": "{site}/package/download/%s/%s/%s/" % (
                owner, name, version),
            "downloads": 0, "date_created": "2024-01-01T00:00:00Z", "website_url": "", "is_active": True,
            "uuid4": "00000000-0000-4000-8000-%012d" % len(file), "file_size": size})
    return entry


def main(out):
    os.makedirs(out, exist_ok=True)
    packages = [
        package(out, "DemoAuthors", "Crisp_Menus",
                "A demo texture pack: eight stand-in menu textures.",
                ["Texture Packs"], ["1.0.0", "1.1.0"], texture_pack),
        package(out, "DemoAuthors", "Sailor_Speak", "A demo language pack.", ["Language Packs"], ["1.0.0"],
                language_pack),
        package(out, "DemoAuthors", "Fighter_Trio", "A demo fighter pack: three stand-in fighters.",
                ["Fighter Packs"], ["1.0.0"], fighter_pack, dependencies=["DemoAuthors-Crisp_Menus-1.0.0"]),
        # Its newest version is a release candidate ("Testing"): offered only with testing versions.
        package(out, "DemoAuthors", "Night_Stages", "A demo texture pack whose newest version is in testing.",
                ["Texture Packs", "Testing"], ["1.0.0", "2.0.0"], texture_pack),
        package(out, "DemoAuthors", "Old_Menus", "A deprecated demo texture pack.", ["Texture Packs"], ["1.0.0"],
                texture_pack, deprecated=True),
        package(out, "DemoAuthors", "Sound_Tweaks", "A package in no category the launcher offers.", ["Audio"],
                ["1.0.0"], texture_pack),
    ]
    text = json.dumps(packages, indent=1) + "\n"
    path = os.path.join(out, "packages.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv[1])
