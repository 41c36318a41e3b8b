#!/usr/bin/env bash
# Cross-builds lanvela.exe and lanvela-passwd.exe for 64-bit Windows with
# mingw-w64 (warnings are errors) against the libraries of
# scripts/windows-deps.sh and checks them: PE32+, no DLL beyond those of
# Windows itself, lanvela.exe a GUI program with its resources.
#   windows-build.sh <build-folder> [cmake -D options...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$1"
shift

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows-build: $tool not found (scripts/install-deps.sh windows installs it)" >&2
    exit 1
  fi
done

# The libraries are built once per set of Debian versions, kept in
# build-windows/deps for every Windows build folder.
prefix="$(scripts/windows-deps.sh build-windows | tail -n 1)"

# -O2: GCC 12's -O3 reports false -Wrestrict overlaps in std::string.
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DLANVELA_WINDOWS_DEPS="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-s" \
  -DLANVELA_WERROR=ON "$@"
cmake --build "$build" -j2 --target lanvela lanvela-passwd

# Everything else (the C++ runtime, libgcc, winpthread, curl, zlib) must be
# linked in.
system_dlls='^(kernel32|user32|ws2_32|advapi32|shell32|msvcrt|ucrtbase|crypt32|bcrypt|secur32|iphlpapi|api-ms-win-.*)\.dll$'
for name in lanvela lanvela-passwd; do
  exe="$build/$name.exe"
  if [ ! -f "$exe" ]; then
    echo "windows-build: $exe was not built" >&2
    exit 1
  fi
  dump="$(x86_64-w64-mingw32-objdump -p "$exe")"
  if ! grep -q '^Magic.*(PE32+)' <<<"$dump"; then
    echo "windows-build: $exe is not a 64-bit Windows executable" >&2
    exit 1
  fi
  foreign="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" \
    | tr '[:upper:]' '[:lower:]' | grep -Ev "$system_dlls" || true)"
  if [ -n "$foreign" ]; then
    echo "windows-build: $exe needs DLLs that Windows does not have: $(echo $foreign)" >&2
    exit 1
  fi
  case "$name" in
    lanvela) want='Windows GUI' ;;
    *) want='Windows CUI' ;;
  esac
  if ! grep -Eq "^Subsystem[[:space:]].*\($want\)" <<<"$dump"; then
    echo "windows-build: $exe is not a $want program" >&2
    exit 1
  fi
done

# lanvela.exe carries an icon, a manifest asking for no elevation and the
# version information.
rsrc="$(x86_64-w64-mingw32-objdump -s -j .rsrc "$build/lanvela.exe" 2>/dev/null | tr -d '\n' || true)"
if [ -z "$rsrc" ]; then
  echo "windows-build: $build/lanvela.exe has no resources" >&2
  exit 1
fi
res="$(x86_64-w64-mingw32-windres -J res -O rc --input-format=coff "$build/lanvela.exe" 2>/dev/null || true)"
for want in 'ICON' 'asInvoker' 'VERSIONINFO' 'PerMonitorV2'; do
  if ! grep -q "$want" <<<"$res"; then
    echo "windows-build: $build/lanvela.exe lacks the resource text $want" >&2
    exit 1
  fi
done

echo "windows build ok: $build/lanvela.exe $build/lanvela-passwd.exe"
