#!/bin/sh
# Runs the reply-latency benchmark against the real executable in a network
# namespace of its own (root): 200 kept-alive GET /authstatus, median and
# 99th percentile.
set -eu
exe="${1:-build/lanvela}"
root="$(cd "$(dirname "$0")/.." && pwd)"
exec "$root/scripts/netns-run.sh" python3 "$root/bench/reply_bench.py" "$exe"
