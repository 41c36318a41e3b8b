#!/usr/bin/env bash
# Cross-builds the platform layer and its check program for Windows with
# mingw-w64 (warnings are errors) and checks that the executable needs no
# DLL beyond those of Windows itself.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-windows-build: $tool not found (scripts/install-deps.sh test installs it)" >&2
    exit 1
  fi
done

cmake -S . -B build-mingw \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DLANVELA_PLATFORM_ONLY=ON \
  -DLANVELA_WERROR=ON
cmake --build build-mingw -j2

exe=build-mingw/platform/lanvela_envcheck.exe
if [ ! -f "$exe" ]; then
  echo "check-windows-build: $exe was not built" >&2
  exit 1
fi

dump="$(x86_64-w64-mingw32-objdump -p "$exe")"
if ! grep -q '^Magic.*(PE32+)' <<<"$dump"; then
  echo "check-windows-build: $exe is not a 64-bit Windows executable" >&2
  exit 1
fi
# Everything else (the C++ runtime, libgcc, winpthread) must be linked in.
system_dlls='^(kernel32|user32|ws2_32|advapi32|shell32|msvcrt|ucrtbase|api-ms-win-.*)\.dll$'
foreign="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" \
  | tr '[:upper:]' '[:lower:]' | grep -Ev "$system_dlls" || true)"
if [ -n "$foreign" ]; then
  echo "check-windows-build: $exe needs DLLs that Windows does not have: $(echo $foreign)" >&2
  exit 1
fi

echo "windows build ok: $exe"
