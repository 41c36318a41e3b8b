#!/bin/sh
# Runs a command in a network namespace of its own (needs root): loopback up,
# and TCP SYNs to 127.0.0.128/25 dropped, so those addresses never answer
# while the rest of 127.0.0.0/24 refuses or accepts as usual. Nothing the
# command sends can leave the namespace.
set -eu
exec unshare --net -- sh -c '
  ip link set lo up &&
  iptables -w -A INPUT -p tcp --syn -d 127.0.0.128/25 -j DROP &&
  exec "$@"' netns-run "$@"
