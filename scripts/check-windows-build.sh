#!/usr/bin/env bash
# Checks the two programs of a Windows build folder: 64-bit Windows
# executables needing no DLL beyond those of Windows itself, stripped (as
# they are signed); lanvela.exe a GUI program (no console window) with its
# icon, the build's version (base/build_version.h) and manifest,
# lanvela-passwd.exe a console program.
#   check-windows-build.sh <build-folder>
set -euo pipefail

build="$1"
# Everything else (the C++ runtime, libgcc, winpthread, curl, zlib) must be
# linked in.
system_dlls='^(kernel32|user32|ws2_32|advapi32|shell32|msvcrt|ucrtbase|crypt32|bcrypt|secur32|iphlpapi|api-ms-win-.*)\.dll$'
# Windows' known DLLs (HKLM\...\Session Manager\KnownDLLs), always taken
# from System32, that the programs may import.
known_dlls='^(kernel32|user32|ws2_32|advapi32|shell32|msvcrt)\.dll$'
for name in lanvela lanvela-passwd; do
  exe="$build/$name.exe"
  if [ ! -f "$exe" ]; then
    echo "check-windows-build: $exe was not built" >&2
    exit 1
  fi
  dump="$(x86_64-w64-mingw32-objdump -p "$exe")"
  if ! grep -q '^Magic.*(PE32+)' <<<"$dump"; then
    echo "check-windows-build: $exe is not a 64-bit Windows executable" >&2
    exit 1
  fi
  foreign="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" \
    | tr '[:upper:]' '[:lower:]' | grep -Ev "$system_dlls" || true)"
  if [ -n "$foreign" ]; then
    echo "check-windows-build: $exe needs DLLs that Windows does not have: $(echo $foreign)" >&2
    exit 1
  fi
  # What the loader looks up beside the program first: every DLL imported
  # at load time is one of the system's known DLLs (the others are loaded
  # at their first call, from System32: cmake/DelayLoad.cmake).
  unknown="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" \
    | tr '[:upper:]' '[:lower:]' | grep -Ev "$known_dlls" || true)"
  if [ -n "$unknown" ]; then
    echo "check-windows-build: $exe imports at load time DLLs that Windows would look for in its folder first: $(echo $unknown)" >&2
    exit 1
  fi
  case "$name" in
    lanvela) want='Windows GUI' ;;
    *) want='Windows CUI' ;;
  esac
  if ! grep -Eq "^Subsystem[[:space:]].*\($want\)" <<<"$dump"; then
    echo "check-windows-build: $exe is not a $want program" >&2
    exit 1
  fi
  if ! x86_64-w64-mingw32-objdump -t "$exe" | grep -q 'no symbols'; then
    echo "check-windows-build: $exe has a symbol table (not stripped)" >&2
    exit 1
  fi
done

# lanvela.exe carries an icon and the version information (windres lists
# them) and a manifest asking for no elevation, DPI aware (its XML is kept
# as it is).
res="$(x86_64-w64-mingw32-windres -J res -O rc --input-format=coff "$build/lanvela.exe" 2>/dev/null || true)"
for want in 'RT_ICON' 'VERSIONINFO'; do
  if ! grep -q "$want" <<<"$res"; then
    echo "check-windows-build: $build/lanvela.exe lacks the resource $want" >&2
    exit 1
  fi
done
# The version information is the build's: its four numbers and its text.
header="$build/base/build_version.h"
version="$(sed -n 's/^#define LANVELA_VERSION "\(.*\)"$/\1/p' "$header")"
numbers="$(sed -n 's/^#define LANVELA_VERSION_NUMBERS //p' "$header" | sed 's/,/, /g')"
for want in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" \
            "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\""; do
  if [ -z "$version" ] || ! grep -qF "$want" <<<"$res"; then
    echo "check-windows-build: the version information of $build/lanvela.exe lacks $want (from $header)" >&2
    exit 1
  fi
done
for want in 'level="asInvoker"' 'PerMonitorV2'; do
  if ! LC_ALL=C grep -aqF "$want" "$build/lanvela.exe"; then
    echo "check-windows-build: the manifest of $build/lanvela.exe lacks $want" >&2
    exit 1
  fi
done

echo "windows build checked: $build/lanvela.exe $build/lanvela-passwd.exe"
