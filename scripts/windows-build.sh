#!/usr/bin/env bash
# Cross-builds lanvela.exe and lanvela-passwd.exe for 64-bit Windows with
# mingw-w64 (warnings are errors) against the libraries of
# scripts/windows-deps.sh and checks them (scripts/check-windows-build.sh).
#   windows-build.sh [--dist] [cmake -D options...]
# The tree is CMakePresets.json's "windows" (build-windows/app), with --dist
# its "windows-dist" (build-windows/dist): there the password salt and
# digest are built in (from the
# environment, or .lanvela.env, asking once for a password as make run
# does; build/lanvela-passwd must exist) and both programs are put in
# dist/, signed when a key is configured (scripts/sign-windows.sh, its
# signing time the build's date).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
dist=""
preset=windows
if [ "${1:-}" = --dist ]; then
  dist="$root/dist"
  preset=windows-dist
  shift
fi

settings=()
if [ -n "$dist" ]; then
  # shellcheck source=password-env.sh
  . "$root/scripts/password-env.sh" build/lanvela-passwd
  settings=("-DLANVELA_PW_SALT=${LANVELA_PW_SALT:-lanvela-default-salt}"
            "-DLANVELA_PW_DIGEST=$LANVELA_PW_DIGEST")
fi

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump x86_64-w64-mingw32-windres; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "windows-build: $tool not found (scripts/install-deps.sh windows installs it)" >&2
    exit 1
  fi
done

# The libraries are built once per set of Debian versions, kept in
# build-windows/deps for every Windows build folder.
LANVELA_WINDOWS_DEPS="$(scripts/windows-deps.sh build-windows | tail -n 1)"
export LANVELA_WINDOWS_DEPS

build="$(scripts/cmake-preset.sh "$preset" "${settings[@]}" "$@")"
cmake --build --preset "$preset" -j"${JOBS:-2}"

scripts/check-windows-build.sh "$build"

if [ -n "$dist" ]; then
  epoch="$(sed -n 's/^#define LANVELA_BUILD_EPOCH //p' "$build/base/build_version.h")"
  scripts/sign-windows.sh --time "$epoch" "$dist" "$build/lanvela.exe" "$build/lanvela-passwd.exe"
  build="$dist"
fi
echo "windows build ok: $build/lanvela.exe $build/lanvela-passwd.exe"
