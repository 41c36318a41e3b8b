#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above it in the
dependency order (see the README's layout section)."""
import os
import re
import sys

# Lower levels first; folders on one level do not include each other.
ORDER = [["platform"], ["base"], ["identify", "shell"], ["survey"],
         ["export"], ["tools"], ["app"]]
LEVEL = {folder: n for n, level in enumerate(ORDER) for folder in level}
# The embedded pages include nothing and serve the entry points only.
LEVEL["web"] = LEVEL["app"] - 0.5
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def violations(root):
    for folder in LEVEL:
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for used in INCLUDE.findall(text):
                    if used not in LEVEL or used == folder:
                        continue
                    same_level = LEVEL[used] == LEVEL[folder]
                    if LEVEL[used] > LEVEL[folder] or same_level:
                        yield f"{os.path.relpath(path, root)} includes {used}/"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the folder order", file=sys.stderr)
        return 1
    print("folder order kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
