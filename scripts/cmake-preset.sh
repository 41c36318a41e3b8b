#!/usr/bin/env bash
# Configures the build tree of one of CMakePresets.json's configure presets
# and prints that tree's folder, the one line on standard output; cmake's
# own report goes to standard error.
#   cmake-preset.sh <preset> [cmake -D options...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
preset="$1"
shift
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
cmake --preset "$preset" "$@" | tee "$out" >&2
build="$(sed -n 's/^-- Build files have been written to: //p' "$out" | tail -n 1)"
if [ -z "$build" ]; then
  echo "cmake-preset: cmake did not say where it wrote the $preset tree" >&2
  exit 1
fi
echo "$build"
