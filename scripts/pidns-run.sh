#!/bin/sh
# Runs a command in a PID namespace of its own, with its own /proc (needs
# root). When the command ends, or whoever runs this dies, every process it
# left behind dies too: Wine's server and services among them.
set -eu
exec unshare --pid --fork --kill-child --mount-proc -- \
  sh -c '"$@" & wait $!' pidns-run "$@"
