#!/usr/bin/env python3
"""The lab of the multicast request test: multicast_lab.py COMMAND...

Run inside a network namespace of its own (scripts/netns-run.sh). Makes
two bridges there, br0 10.78.0.1/24 and br1 10.79.0.1/24, and on them
three peer namespaces (10.78.0.2 and 10.78.0.3 on br0, 10.79.0.2 on br1),
each running a responder joined to 239.255.77.1 on its eth0 and listening
on port 4999; one more responder runs in this namespace itself, joined on
br0 and on loopback (multicast switched on for lo), so that a datagram
looped back to the sender or sent on loopback is answered too. A responder
answers every datagram by unicast to its sender with
"ttl=<TTL on the wire> via=<its address> <payload>", five times over when
the payload starts with "many". Runs COMMAND with LANVELA_MCAST_LAB=1,
takes the lab down and exits with its status.
"""
import os
import signal
import socket
import struct
import subprocess
import sys

GROUP, PORT = "239.255.77.1", 4999
PEERS = [("br0", "10.78.0.2"), ("br0", "10.78.0.3"), ("br1", "10.79.0.2")]
IP_RECVTTL = getattr(socket, "IP_RECVTTL", 12)


def respond(joins, via):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((GROUP, PORT))
    for a in joins:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(a)))
    s.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
    print("ready", flush=True)
    while True:
        data, anc, _, sender = s.recvmsg(65536, socket.CMSG_SPACE(4))
        ttl = -1
        for level, kind, value in anc:
            if level == socket.IPPROTO_IP and kind == socket.IP_TTL:
                ttl = struct.unpack("i", value[:4])[0]
        reply = b"ttl=%d via=%s " % (ttl, via.encode()) + data
        for _ in range(5 if data.startswith(b"many") else 1):
            s.sendto(reply, sender)


def sh(*args):
    subprocess.run(args, check=True)


def main():
    if sys.argv[1] == "--respond":
        respond(sys.argv[2].split(","), sys.argv[3])
        return 0
    me = os.path.abspath(__file__)
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "link", "set", "lo", "multicast", "on")
    for i, br in enumerate(("br0", "br1")):
        sh("ip", "link", "add", br, "type", "bridge", "stp_state", "0")
        sh("ip", "link", "set", br, "type", "bridge", "mcast_snooping", "0")
        sh("ip", "addr", "add", "10.%d.0.1/24" % (78 + i), "dev", br)
        sh("ip", "link", "set", br, "up")
    namespaces, procs = [], []
    try:
        for i, (br, addr) in enumerate(PEERS):
            ns = "lvdis-mc-%d-%d" % (os.getpid(), i)
            sh("ip", "netns", "add", ns)
            namespaces.append(ns)
            host = "m%d-%d" % (os.getpid() % 10000, i)
            sh("ip", "link", "add", host, "type", "veth", "peer", "name", "eth0", "netns", ns)
            sh("ip", "link", "set", host, "master", br, "up")
            for args in (("lo", "up"), ("eth0", "up")):
                sh("ip", "netns", "exec", ns, "ip", "link", "set", *args)
            sh("ip", "netns", "exec", ns, "ip", "addr", "add", addr + "/24", "dev", "eth0")
            procs.append(subprocess.Popen(
                ["ip", "netns", "exec", ns, sys.executable, me, "--respond", addr, addr],
                stdout=subprocess.PIPE, start_new_session=True))
        procs.append(subprocess.Popen(
            [sys.executable, me, "--respond", "10.78.0.1,127.0.0.1", "self"],
            stdout=subprocess.PIPE, start_new_session=True))
        for p in procs:
            if p.stdout.readline().strip() != b"ready":
                raise SystemExit("a responder did not start")
        return subprocess.run(sys.argv[1:], env=dict(os.environ, LANVELA_MCAST_LAB="1")).returncode
    finally:
        for p in procs:
            os.killpg(p.pid, signal.SIGTERM)
            p.wait()
        for ns in namespaces:
            subprocess.run(["ip", "netns", "del", ns])


if __name__ == "__main__":
    sys.exit(main())
