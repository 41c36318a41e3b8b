#!/usr/bin/env bash
# Builds the unit tests for Windows with mingw-w64 and runs them under Wine
# (scripts/wine-run.sh, the build's emulator) in a Korean locale, all inside
# a network namespace of their own (scripts/netns-run.sh).
# The tree is CMakePresets.json's "windows-test" (build-windows/test).
#   windows-test.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

for tool in x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64 /usr/lib/wine/wineserver unshare flock; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows-test: $tool not found (scripts/install-deps.sh test installs it)" >&2
    exit 1
  fi
done
if ! locale -a 2>/dev/null | grep -qix 'ko_KR\.utf-\?8'; then
  echo "windows-test: the locale ko_KR.UTF-8 is missing (scripts/install-deps.sh test generates it)" >&2
  exit 1
fi

LANVELA_WINDOWS_DEPS="$(scripts/windows-deps.sh build-windows | tail -n 1)"
export LANVELA_WINDOWS_DEPS

build="$(scripts/cmake-preset.sh windows-test)"
cmake --build --preset windows-test -j"${JOBS:-2}"

wine_prefix="$build/wine"
# In the namespace from the start: the prefix's wineserver is started there
# (Wine's sockets are the server's), and a server of that prefix left
# running elsewhere is ended first.
# The server stays up for the whole run: left to itself it ends a few
# seconds after its last program, and a test starting in that moment loses
# its connection ("wine client error: recvmsg"). It and Wine's own services
# start here with no tie to ctest's output, which ctest would otherwise
# wait on until they end.
scripts/netns-run.sh sh -c '
  WINEPREFIX="$1" /usr/lib/wine/wineserver -k 2>/dev/null || true
  "$2/scripts/wine-run.sh" --prefix "$1" --prepare
  WINEPREFIX="$1" /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
  "$2/scripts/wine-run.sh" --prefix "$1" cmd /c exit </dev/null >/dev/null 2>&1 || true
  cd "$3" && rc=0 && ctest --output-on-failure -j2 || rc=$?
  WINEPREFIX="$1" /usr/lib/wine/wineserver -k 2>/dev/null || true
  exit $rc' windows-test "$wine_prefix" "$root" "$build"
