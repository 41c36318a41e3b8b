#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above it in the
dependency order (see the README's layout section), when code outside
platform/ chooses by preprocessor conditions on _WIN32 (a system's own
implementation is a source file CMake picks), or when a program source
outside platform/ opens a file by a narrow path (std::fopen), which Windows
reads in its code page: files are opened through a std::filesystem::path."""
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
SYSTEM = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b_WIN32\b', re.M)
NARROW_OPEN = re.compile(r'\bfopen\s*\(')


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
                rel = os.path.relpath(path, root)
                if folder != "platform" and SYSTEM.search(text):
                    yield f"{rel} tests _WIN32 outside platform/"
                if (folder != "platform" and not name.endswith("_test.cc")
                        and NARROW_OPEN.search(text)):
                    yield f"{rel} opens a file by a narrow path"
                for used in INCLUDE.findall(text):
                    if used not in LEVEL or used == folder:
                        continue
                    same_level = LEVEL[used] == LEVEL[folder]
                    if LEVEL[used] > LEVEL[folder] or same_level:
                        yield f"{rel} includes {used}/"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} breach(es) of the layout", file=sys.stderr)
        return 1
    print("layout kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
