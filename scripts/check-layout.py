#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above it in the
dependency order (see the README's layout section), when code outside
platform/ chooses by preprocessor conditions on _WIN32 (a system's own
implementation is a source file CMake picks), when a program source outside
platform/ includes a header of the operating system (the Windows API, POSIX
and Linux headers: SYSTEM_HEADER), or when a program source outside
platform/ opens a file by a narrow path (std::fopen), which Windows reads in
its code page: files are opened through a std::filesystem::path.

A header of the project counts for every file that includes it: a system
header, or <httplib.h>, reached through the project's own headers is
reached by the file. Only shell/ (the server) and app/ (the endpoints) may
reach <httplib.h>, which pulls in the system's socket headers; the folders
below them answer in plain values.

Tests (*_test.cc, *_testing.h) may include system headers and
<httplib.h>: they play the other end of a socket, a daemon, a web server
or a child process with the system's own calls."""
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
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+/[^"]+)"', re.M)
SYSTEM = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b_WIN32\b', re.M)
NARROW_OPEN = re.compile(r'\bfopen\s*\(')
ANGLE_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
# Headers of the operating system: the Windows API and its C runtime's own
# (in any case, as Windows finds them), POSIX and Linux. The C and C++
# standard headers and those of libraries (zlib, curl, OpenSSL, cpp-httplib,
# RE2) are not among them.
WINDOWS_HEADERS = (
    r"win\w*|ws2\w*|mswsock|iphlpapi|iprtrmib|icmpapi|netioapi|ntstatus|bcrypt|ncrypt|"
    r"shellapi|shlobj\w*|shlwapi|knownfolders|objbase|combaseapi|ole2|oleauto|psapi|"
    r"tlhelp32|processthreadsapi|userenv|lm|lmcons|sddl|aclapi|dbghelp|commctrl|"
    r"mmsystem|io|direct|process|conio|share|malloc")
POSIX_HEADERS = (
    r"unistd|fcntl|poll|netdb|ifaddrs|dirent|pthread|spawn|dlfcn|termios|pwd|grp|"
    r"sched|syslog|signal|semaphore|resolv|utime|utmp|mntent|paths|strings|wordexp|"
    r"glob|fnmatch|libgen|ftw|iconv|langinfo|aio|mqueue|err|execinfo|elf|link|"
    r"endian|byteswap|ucontext|sysexits")
SYSTEM_HEADER = re.compile(
    rf"(?i:(?:{WINDOWS_HEADERS})\.h)"
    rf"|(?:sys|netinet6?|arpa|net|linux|asm|bits)/[^>]+"
    rf"|(?:{POSIX_HEADERS})\.h")


# The HTTP library: the server and the endpoints only.
HTTP_HEADER = "httplib.h"
HTTP_FOLDERS = {"shell", "app"}


def is_test(name):
    return name.endswith(("_test.cc", "_testing.h"))


def sources(root):
    """{path relative to root: text} of every .h and .cc of the folders."""
    found = {}
    for folder in LEVEL:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".cc")):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        found[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return found


def reached(files):
    """{file: {angle header: the chain of project headers it comes through}}:
    what each file includes with <...>, directly (an empty chain) or through
    the project headers it includes, the shortest chain kept. Headers that
    are not in the tree (generated ones) add nothing."""
    direct = {rel: [h.strip() for h in ANGLE_INCLUDE.findall(text)]
              for rel, text in files.items()}
    includes = {rel: [u for u in PROJECT_INCLUDE.findall(text) if u in files and u != rel]
                for rel, text in files.items()}
    result = {}
    for start in files:
        seen = {start: ()}
        queue = [start]
        angles = {}
        while queue:
            at = queue.pop(0)
            for header in direct[at]:
                angles.setdefault(header, seen[at])
            for used in includes[at]:
                if used not in seen:
                    seen[used] = seen[at] + (used,)
                    queue.append(used)
        result[start] = angles
    return result


def through(chain):
    return f" through {' > '.join(chain)}" if chain else ""


def violations(root):
    files = sources(root)
    angles = reached(files)
    for rel, text in files.items():
        folder, name = rel.split("/", 1)[0], rel.rsplit("/", 1)[-1]
        if folder != "platform" and SYSTEM.search(text):
            yield f"{rel} tests _WIN32 outside platform/"
        if (folder != "platform" and not name.endswith("_test.cc")
                and NARROW_OPEN.search(text)):
            yield f"{rel} opens a file by a narrow path"
        if not is_test(name):
            for header, chain in angles[rel].items():
                if folder != "platform" and SYSTEM_HEADER.fullmatch(header):
                    yield (f"{rel} includes the system header <{header}> outside platform/"
                           + through(chain))
                elif header == HTTP_HEADER and folder not in HTTP_FOLDERS:
                    yield (f"{rel} reaches <{HTTP_HEADER}> outside shell/ and app/"
                           + through(chain))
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
