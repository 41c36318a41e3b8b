#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above it in the
dependency order (see the README's layout section), when code outside
platform/ chooses by preprocessor conditions on _WIN32 (a system's own
implementation is a source file CMake picks), when a program source outside
platform/ includes a header of the operating system (the Windows API, POSIX
and Linux headers: SYSTEM_HEADER), or when a program source outside
platform/ opens a file by a narrow path (std::fopen), which Windows reads in
its code page: files are opened through a std::filesystem::path.

Tests (*_test.cc, *_testing.h) may include system headers: they play the
other end of a socket, a daemon or a child process with the system's own
calls."""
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


def is_test(name):
    return name.endswith(("_test.cc", "_testing.h"))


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
                if folder != "platform" and not is_test(name):
                    for header in ANGLE_INCLUDE.findall(text):
                        if SYSTEM_HEADER.fullmatch(header.strip()):
                            yield f"{rel} includes the system header <{header}> outside platform/"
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
