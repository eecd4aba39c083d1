#!/usr/bin/env python3
"""Rewrites the section banners of C++ sources into the one style the code uses:

    //------------------------------------------------------------------------------------------------
    // [SECTION] Name
    //------------------------------------------------------------------------------------------------

and the entries of a file's index ("// - [SECTION] Name", "//   [SECTION] Name") into
"// [SECTION] Name". Usage: scripts/section-banners.py FILE... (rewrites the files in place)."""
import re
import sys

RULE = "//" + "-" * 98
DASHES = re.compile(r"^//-{10,}\s*$")
INDEX = re.compile(r"^//\s+(?:-\s+)?\[SECTION\]\s+(.*?)\s*$")
BANNER = re.compile(r"^//\s*(?:-+\s+)?\[SECTION\]\s+(.*?)(?:\s+-+)?\s*$")


def is_section(line):
    return "[SECTION]" in line and line.lstrip().startswith("//")


def rewrite(lines):
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not is_section(line):
            out.append(line)
            i += 1
            continue
        name = BANNER.match(line.strip())
        name = name.group(1) if name else line.split("[SECTION]", 1)[1].strip(" -")
        listed = (i > 0 and is_section(lines[i - 1])) or (i + 1 < len(lines) and is_section(lines[i + 1]))
        if listed or re.match(r"^//\s+-\s+\[SECTION\]", line) or re.match(r"^//\s{2,}\[SECTION\]", line):
            out.append("// [SECTION] " + name)
            i += 1
            continue
        # A banner: drop rules already around it, then write the three lines.
        if out and DASHES.match(out[-1]):
            out.pop()
        out += [RULE, "// [SECTION] " + name, RULE]
        i += 1
        if i < len(lines) and DASHES.match(lines[i]):
            i += 1
    return out


for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    new = "\n".join(rewrite(lines))
    if new != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
