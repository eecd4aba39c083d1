#!/usr/bin/env python3
"""The mod helper reading a large community package list: 20,000 packages, about 50 MB, as the site
shapes them. Measures, each in a fresh process, the helper's parse (one package at a time) beside
reading the same bytes with json.loads (the whole tree at once), and prints wall time and peak
memory of both.

    bench/mod_catalogue.py [PACKAGES]    (default 20000)
"""

import json
import os
import subprocess
import sys
import tempfile

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "payload", "source", "setup", "mods.py")
CATEGORIES = [["Texture Packs"], ["Language Packs"], ["Fighter Packs"], ["Audio"], ["Texture Packs", "Testing"]]

MEASURE = r"""
import importlib.util, json, resource, sys, time
helper = importlib.util.spec_from_file_location("mods", sys.argv[1])
mods = importlib.util.module_from_spec(helper)
helper.loader.exec_module(mods)
with open(sys.argv[2], "rb") as f:
    data = f.read()
start = time.perf_counter()
if sys.argv[3] == "helper":
    packages, skipped = mods.parse_package_list(data)
    kept = len(packages)
else:
    kept = len(json.loads(data))
seconds = time.perf_counter() - start
print("%s %.3f %d %d" % (sys.argv[3], seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024, kept))
"""


def package(n):
    name = "Pack_%05d" % n
    versions = []
    for v in range(4, 0, -1):
        versions.append({"name": name, "full_name": "Owner%d-%s-1.%d.0" % (n % 97, name, v),
                         "version_number": "1.%d.0" % v, "description": "A pack of the benchmark. " * 5,
                         "icon": "https://site.invalid/icons/%s.png" % name, "dependencies": [
                             "Owner1-Pack_00001-1.0.0"] if n % 3 == 0 else [],
                         "download_url": "https://site.invalid/package/download/Owner/%s/1.%d.0/" % (name, v),
                         "downloads": 1234, "date_created": "2024-01-01T00:00:00Z", "website_url": "",
                         "is_active": True, "uuid4": "00000000-0000-4000-8000-%012d" % n, "file_size": 1048576})
    return {"name": name, "full_name": "Owner%d-%s" % (n % 97, name), "owner": "Owner%d" % (n % 97),
            "package_url": "https://site.invalid/c/tarvo-recompiled/p/Owner%d/%s/" % (n % 97, name),
            "date_updated": "2024-01-01T00:00:00Z", "uuid4": "00000000-0000-4000-8000-%012d" % n,
            "is_deprecated": n % 50 == 0, "is_pinned": False, "has_nsfw_content": False,
            "categories": CATEGORIES[n % len(CATEGORIES)], "versions": versions}


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "packages.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump([package(n) for n in range(count)], f)
        print("list: %d packages, %.1f MB" % (count, os.path.getsize(path) / 1e6))
        for how in ("helper", "json.loads"):
            out = subprocess.run([sys.executable, "-c", MEASURE, HELPER, path, how], check=True,
                                 capture_output=True, text=True).stdout.split()
            print("%-10s %6.2f s  peak %4d MB  %s packages kept" % (out[0], float(out[1]), int(out[2]), out[3]))


if __name__ == "__main__":
    main()
