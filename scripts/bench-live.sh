#!/bin/sh
# Runs the live-poll benchmark in network namespaces of its own (root):
#   answering  every address of 127.0.0.0/24 answers ICMP echo
#   half       127.0.0.128/25 drops echo requests
#   silent     every echo request dropped
set -eu
bench="${1:-build/bench/lanvela_live_bench}"
run() {
  label="$1"; rules="$2"
  unshare --net -- sh -c "ip link set lo up && $rules exec \"\$0\" $label" "$bench"
}
run answering ""
run half "iptables -w -A INPUT -p icmp --icmp-type echo-request -d 127.0.0.128/25 -j DROP &&"
run silent "iptables -w -A INPUT -p icmp --icmp-type echo-request -d 127.0.0.0/24 -j DROP &&"
