#!/bin/sh
# Runs a Windows program under Debian's wine64 as on a Korean PC (ANSI code
# page 949); the emulator of the Windows build's tests.
#   wine-run.sh --prefix <folder> [--own-server] <program.exe> [args...]
#   wine-run.sh --prefix <folder> --prepare
# The Wine prefix <folder> is made once (wineboot -i) under a lock and reused
# by every later run. Its user folders are real folders inside it, never
# links into this machine's home.
#
# Wine's sockets are made by the wineserver, in the network namespace where
# that server started, and every program of one prefix shares one server.
# With --own-server the program runs in a private copy of the prefix (hard
# links; the registry files copied, as Wine writes a linked file in place),
# so its server starts here, in the caller's namespace, and ends with it.
set -eu

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

prefix=
own=0
prepare_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --own-server) own=1; shift ;;
    --prepare) prepare_only=1; shift ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || { [ "$prepare_only" -eq 0 ] && [ $# -eq 0 ]; }; then
  echo "usage: $0 --prefix <folder> [--own-server] <program.exe> [args...] | --prepare" >&2
  exit 2
fi
case "$prefix" in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac

export WINEDEBUG=-all
# No dialogs offering Mono or Gecko, no windows on a display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
# Every request of a test goes straight to its loopback peer.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

ready="$prefix/.lanvela-ready"

make_prefix() {
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  WINEPREFIX="$prefix" "$wine" wineboot -i >/dev/null 2>&1 || {
    echo "wine-run: wineboot -i failed for $prefix" >&2
    exit 1
  }
  WINEPREFIX="$prefix" "$wineserver" -w
  # Wine links Desktop, Documents and the like to the home folder.
  for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm "$link"
      mkdir "$link"
    fi
  done
  touch "$ready"
}

if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Tests started at once make the prefix once.
  exec 9>"$prefix.lock"
  flock 9
  [ -f "$ready" ] || make_prefix
  flock -u 9
  exec 9>&-
fi
[ "$prepare_only" -eq 1 ] && exit 0

if [ "$own" -eq 0 ]; then
  WINEPREFIX="$prefix" exec "$wine" "$@"
fi

copy="$(mktemp -d "$prefix.own.XXXXXX")"
cleanup() {
  WINEPREFIX="$copy/p" "$wineserver" -k 2>/dev/null || true
  rm -rf "$copy"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cp -al "$prefix" "$copy/p"
for f in "$prefix"/*.reg "$prefix"/.update-timestamp; do
  [ -f "$f" ] && cp --remove-destination "$f" "$copy/p/"
done
rc=0
WINEPREFIX="$copy/p" "$wine" "$@" || rc=$?
exit "$rc"
