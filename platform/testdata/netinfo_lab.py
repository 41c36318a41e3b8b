#!/usr/bin/env python3
"""The lab of the network-answers test: netinfo_lab.py COMMAND...

Run inside a network namespace of its own (scripts/netns-run.sh). Makes a
veth pair lv0/lv1 there, lv0 holding 10.76.0.1/24, with two default routes
through lv0 (via 10.76.0.254 at metric 200, via 10.76.0.253 at metric 100)
and a permanent neighbour 10.76.0.2 at 02:4c:56:00:00:02, which nothing
answers; and a NetBIOS name service on 127.0.0.41:137 that answers every
node-status request with the names LANVELA-LAB <00> (unique), WORKGROUP
<00> (group) and LANVELA-LAB <20>, and the unit ID 02:4c:56:00:00:41.
Runs COMMAND with LANVELA_NETINFO_LAB=1, takes the lab down and exits with
its status.
"""
import os
import signal
import socket
import struct
import subprocess
import sys

NAME_SERVICE = ("127.0.0.41", 137)
NAMES = [(b"LANVELA-LAB", 0x00, 0x0400), (b"WORKGROUP", 0x00, 0x8400),
         (b"LANVELA-LAB", 0x20, 0x0400)]
UNIT_ID = bytes.fromhex("024c56000041")


def node_status_reply(request):
    """The reply to a node-status request: its id and question name echoed."""
    rdata = bytes([len(NAMES)])
    for name, suffix, flags in NAMES:
        rdata += name.ljust(15, b" ") + bytes([suffix]) + struct.pack(">H", flags)
    rdata += UNIT_ID + bytes(40)
    return (request[:2] + struct.pack(">HHHHH", 0x8400, 0, 1, 0, 0) + request[12:46] +
            struct.pack(">HHIH", 0x0021, 0x0001, 0, len(rdata)) + rdata)


def serve_names():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(NAME_SERVICE)
    print("ready", flush=True)
    while True:
        data, sender = s.recvfrom(2048)
        if len(data) == 50 and data[46:50] == b"\x00\x21\x00\x01":
            s.sendto(node_status_reply(data), sender)


def sh(*args):
    subprocess.run(args, check=True)


def main():
    if sys.argv[1] == "--names":
        serve_names()
        return 0
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "link", "add", "lv0", "type", "veth", "peer", "name", "lv1")
    sh("ip", "addr", "add", "10.76.0.1/24", "dev", "lv0")
    sh("ip", "link", "set", "lv0", "up")
    sh("ip", "link", "set", "lv1", "up")
    sh("ip", "route", "add", "default", "via", "10.76.0.254", "dev", "lv0", "metric", "200")
    sh("ip", "route", "add", "default", "via", "10.76.0.253", "dev", "lv0", "metric", "100")
    sh("ip", "neigh", "add", "10.76.0.2", "lladdr", "02:4c:56:00:00:02", "dev", "lv0",
       "nud", "permanent")
    names = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--names"],
                             stdout=subprocess.PIPE, start_new_session=True)
    try:
        if names.stdout.readline().strip() != b"ready":
            raise SystemExit("the name service did not start")
        return subprocess.run(sys.argv[1:],
                              env=dict(os.environ, LANVELA_NETINFO_LAB="1")).returncode
    finally:
        os.killpg(names.pid, signal.SIGTERM)
        names.wait()
        subprocess.run(["ip", "link", "del", "lv0"])


if __name__ == "__main__":
    sys.exit(main())
