#!/usr/bin/env python3
"""Makes the release bundle of a Windows build:

  <out>/lanvela-<version>-windows-x64.zip   lanvela.exe, the guide and SHA256SUMS
  <out>/도움말.html                          the guide beside it
  <out>/SHA256SUMS                          the zip, lanvela.exe and the guide

  release-bundle.py --exe <lanvela.exe> --build <Windows build folder> --out <folder>

The guide is the help page as the build joined it (web/help.html with its
stylesheets and script inlined), the page the program serves at "/help".
The version and the date of every entry come from the build
(base/build_version.h). The same program and build give the same bytes:
entries in name order, fixed times and attributes, deflate at level 9.
Files are written under temporary names and renamed once complete.
"""
import argparse
import hashlib
import os
import re
import sys
import tempfile
import time
import zipfile

GUIDE = "도움말.html"
SUMS = "SHA256SUMS"


def fail(message):
    print("release-bundle: " + message, file=sys.stderr)
    sys.exit(1)


def build_version(build):
    path = os.path.join(build, "base", "build_version.h")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail("cannot read the build's version %s: %s" % (path, e.strerror))
    found = {}
    for name in ("LANVELA_VERSION", "LANVELA_BUILD_EPOCH"):
        m = re.search(r'^#define %s "?([^"\n]*)"?$' % name, text, re.M)
        if not m:
            fail("%s names no %s" % (path, name))
        found[name] = m.group(1)
    return found["LANVELA_VERSION"], int(found["LANVELA_BUILD_EPOCH"])


def read(path, what):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        fail("cannot read %s %s: %s" % (what, path, e.strerror))


def check_guide(page):
    """The guide opens from a folder or a USB stick: nothing it shows may
    come from elsewhere."""
    text = page.decode("utf-8")
    if "@include" in text:
        fail("the guide still holds an @include marker: it was not joined")
    for m in re.finditer(r'\b(?:src|href)\s*=\s*["\']?([^"\'\s>]*)', text):
        target = m.group(1)
        if not (target.startswith("#") or target.startswith("data:")):
            fail("the guide refers to %r outside itself" % target)


def sums(entries):
    """sha256sum's text format: digest, two blanks, name; one line each."""
    return "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name)
                   for name, data in entries).encode("utf-8")


def zip_bytes(entries, epoch):
    # Zip times are local-free calendar fields from 1980 on.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with tempfile.SpooledTemporaryFile() as buf:
        with zipfile.ZipFile(buf, "w") as z:
            for name, data in sorted(entries):
                info = zipfile.ZipInfo(name, date_time=stamp)
                info.compress_type = zipfile.ZIP_DEFLATED
                # Made on Unix, a plain file of mode 0644: unzip then takes
                # the UTF-8 name as it is (for an MS-DOS entry it translates
                # from code page 437 first); Windows reads the UTF-8 flag.
                info.create_system = 3
                info.external_attr = 0o100644 << 16
                z.writestr(info, data, compresslevel=9)
        buf.seek(0)
        return buf.read()


def write(folder, name, data):
    fd, tmp = tempfile.mkstemp(prefix="." + name + ".", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(folder, name))
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--exe", required=True, help="lanvela.exe, signed or not")
    ap.add_argument("--build", required=True, help="the Windows build folder it came from")
    ap.add_argument("--out", required=True, help="where the bundle goes")
    args = ap.parse_args()

    version, epoch = build_version(args.build)
    exe = read(args.exe, "the program")
    if exe[:2] != b"MZ":
        fail("%s is not a Windows program" % args.exe)
    guide = read(os.path.join(args.build, "web", "help.html"), "the joined help page")
    check_guide(guide)

    files = [("lanvela.exe", exe), (GUIDE, guide)]
    bundle = zip_bytes(files + [(SUMS, sums(files))], epoch)
    zip_name = "lanvela-%s-windows-x64.zip" % version

    os.makedirs(args.out, exist_ok=True)
    if os.path.abspath(args.exe) != os.path.abspath(os.path.join(args.out, "lanvela.exe")):
        write(args.out, "lanvela.exe", exe)
    write(args.out, GUIDE, guide)
    write(args.out, zip_name, bundle)
    write(args.out, SUMS, sums([(zip_name, bundle)] + files))
    print("release bundle: %s" % os.path.join(args.out, zip_name))


if __name__ == "__main__":
    main()
