#!/bin/sh
# Runs the sweep benchmark in three network namespaces of its own (root):
#   silent    every SYN to 127.0.0.0/24 dropped (254 silent addresses)
#   refusing  nothing listens, every attempt refused
#   mixed     20 devices at .1-.20, .101-.250 silent, the rest refusing
#   bench-sweep.sh [<program>]           the Linux build
#   bench-sweep.sh --wine <program.exe>  the Windows build under Wine, with a
#                                        Wine prefix of its own beside it
set -eu
runner=""
if [ "${1:-}" = --wine ]; then
  shift
  WINEPREFIX="$(cd "$(dirname "$1")" && pwd)/wine-prefix"
  WINEDEBUG=-all
  export WINEPREFIX WINEDEBUG
  wine=/usr/lib/wine/wine64
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  fi
  runner="$wine"
fi
bench="${1:-build/bench/lanvela_sweep_bench}"
run() {
  scenario="$1"; rules="$2"
  unshare --net -- sh -c "ip link set lo up && $rules exec $runner \"\$0\" $scenario" "$bench"
}
run silent "iptables -w -A INPUT -p tcp --syn -d 127.0.0.0/24 -j DROP &&"
run refusing ""
run mixed "iptables -w -A INPUT -p tcp --syn -m iprange --dst-range 127.0.0.101-127.0.0.250 -j DROP &&"
if [ -n "$runner" ]; then
  /usr/lib/wine/wineserver -k 2>/dev/null || true
fi
