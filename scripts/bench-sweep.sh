#!/bin/sh
# Runs the sweep benchmark in three network namespaces of its own (root):
#   silent    every SYN to 127.0.0.0/24 dropped (254 silent addresses)
#   refusing  nothing listens, every attempt refused
#   mixed     20 devices at .1-.20, .101-.250 silent, the rest refusing
#   bench-sweep.sh [<program>]           the Linux build
#   bench-sweep.sh --wine <program.exe>  the Windows build under Wine
#                                        (scripts/wine-run.sh, prefix beside it)
set -eu
runner=""
if [ "${1:-}" = --wine ]; then
  shift
  # Wine's sockets belong to the namespace its server started in: each
  # scenario runs with a server of its own (a private copy of the prefix).
  prefix="$(cd "$(dirname "$1")" && pwd)/wine"
  wine_run="$(cd "$(dirname "$0")" && pwd)/wine-run.sh"
  "$wine_run" --prefix "$prefix" --prepare
  runner="$wine_run --prefix $prefix --own-server"
fi
bench="${1:-build/bench/lanvela_sweep_bench}"
run() {
  scenario="$1"; rules="$2"
  unshare --net -- sh -c "ip link set lo up && $rules exec $runner \"\$0\" $scenario" "$bench"
}
run silent "iptables -w -A INPUT -p tcp --syn -d 127.0.0.0/24 -j DROP &&"
run refusing ""
run mixed "iptables -w -A INPUT -p tcp --syn -m iprange --dst-range 127.0.0.101-127.0.0.250 -j DROP &&"
