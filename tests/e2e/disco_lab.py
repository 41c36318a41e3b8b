#!/usr/bin/env python3
"""Announcing devices on a bridge, for the discovery tests.

Run inside a network namespace of its own (scripts/netns-run.sh): it makes
a bridge br0 there holding SCANNER (10.77.0.1/24) and one namespace per
device, joined by a veth pair whose device end is eth0:

  10.77.0.11  minidlna (SSDP, description on 8200)
  10.77.0.12  wsdd (WS-Discovery, WS-Transfer Get on 5357)
  10.77.0.13  the ONVIF responder of onvif_responder.py

  disco_lab.py CMD...     runs CMD once every device answers, with
                          LANVELA_DISCO_LAB=1, takes everything down and
                          exits with its status
  disco_lab.py capture D  as serve, but writes what each device answers to
                          D (ssdp_*, wsd_*) and takes everything down
Each daemon runs in a mount and UTS namespace of its own, with a tmpfs
/run, and is ended by its process group.
"""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "lvdis-%d-" % os.getpid()
SCANNER = "10.77.0.1"
DLNA, WSD, CAM = "10.77.0.11", "10.77.0.12", "10.77.0.13"
DLNA_NAME, DLNA_MODEL = "Ward Media Box", "MediaStore"
WSD_NAME, WSD_GROUP = "RECEPTION-PC", "CLINIC"
CAM_NAME, CAM_HARDWARE, CAM_MFR = "Lobby Cam", "IPC-2230", "Camco Vision"
GROUP = ("239.255.255.250", 1900)


def sh(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


class Lab:
    def __init__(self):
        self.namespaces = []
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="lvdis-")

    def up(self):
        sh("ip", "link", "set", "lo", "up")
        sh("ip", "link", "add", "br0", "type", "bridge", "stp_state", "0")
        sh("ip", "link", "set", "br0", "type", "bridge", "mcast_snooping", "0")
        sh("ip", "addr", "add", SCANNER + "/24", "dev", "br0")
        sh("ip", "link", "set", "br0", "up")
        for i, addr in enumerate((DLNA, WSD, CAM)):
            ns = PREFIX + str(i)
            sh("ip", "netns", "add", ns)
            self.namespaces.append(ns)
            host = "v%d-%d" % (os.getpid() % 10000, i)
            sh("ip", "link", "add", host, "type", "veth", "peer", "name", "eth0", "netns", ns)
            sh("ip", "link", "set", host, "master", "br0", "up")
            ex = ("ip", "netns", "exec", ns)
            sh(*ex, "ip", "link", "set", "lo", "up")
            sh(*ex, "ip", "link", "set", "eth0", "address", "02:00:00:77:00:%02x" % (11 + i))
            sh(*ex, "ip", "addr", "add", addr + "/24", "dev", "eth0")
            sh(*ex, "ip", "link", "set", "eth0", "up")
        self.start(0, "medibox", self.minidlna_script())
        self.start(1, "reception", "exec wsdd -4 -i eth0 -n %s -w %s" % (WSD_NAME, WSD_GROUP))
        self.start(2, "lobbycam", "exec python3 %s --address %s --name '%s' --hardware '%s' "
                   "--mfr '%s'" % (os.path.join(HERE, "onvif_responder.py"), CAM,
                                   CAM_NAME, CAM_HARDWARE, CAM_MFR))
        self.wait_tcp(DLNA, 8200)
        self.wait_tcp(WSD, 5357)
        time.sleep(0.5)

    def minidlna_script(self):
        d = os.path.join(self.tmp, "dlna")
        os.makedirs(os.path.join(d, "media"))
        with open(os.path.join(d, "minidlna.conf"), "w") as f:
            f.write("network_interface=eth0\nport=8200\nmedia_dir=%s/media\n"
                    "db_dir=%s/db\nlog_dir=%s\nfriendly_name=%s\nmodel_name=%s\n"
                    "inotify=no\nnotify_interval=900\n" % (d, d, d, DLNA_NAME, DLNA_MODEL))
        return ("exec minidlnad -S -f %s/minidlna.conf -P /run/minidlna.pid" % d)

    def start(self, i, hostname, script):
        ns = self.namespaces[i]
        etc = os.path.join(self.tmp, "etc%d" % i)
        os.makedirs(etc)
        with open(os.path.join(etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost %s\n" % hostname)
        open(os.path.join(etc, "resolv.conf"), "w").close()
        inner = ("mount -t tmpfs tmpfs /run && hostname %s && "
                 "mount --bind %s/hosts /etc/hosts && "
                 "mount --bind %s/resolv.conf /etc/resolv.conf && %s" % (hostname, etc, etc, script))
        log = open(os.path.join(self.tmp, "log%d" % i), "wb")
        p = subprocess.Popen(["ip", "netns", "exec", ns, "unshare", "--mount", "--uts",
                              "--propagation", "private", "--", "sh", "-c", inner],
                             stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True)
        self.procs.append(p)

    def wait_tcp(self, host, port):
        deadline = time.time() + 15
        while time.time() < deadline:
            try:
                socket.create_connection((host, port), 0.5).close()
                return
            except OSError:
                time.sleep(0.1)
        raise SystemExit("%s:%d never listened" % (host, port))

    def down(self):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        for ns in self.namespaces:
            left = sh("ip", "netns", "pids", ns, check=False).stdout.split()
            for pid in left:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            sh("ip", "netns", "del", ns, check=False)
        sh("ip", "link", "del", "br0", check=False)
        shutil.rmtree(self.tmp, ignore_errors=True)


def multicast(payloads, port, window):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((SCANNER, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(SCANNER))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    for p in payloads:
        s.sendto(p, (GROUP[0], port))
    s.settimeout(0.2)
    got, end = [], time.time() + window
    while time.time() < end:
        try:
            got.append(s.recvfrom(65536))
        except socket.timeout:
            pass
    return got


def probe(types, ns):
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
            "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
            "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" %s><soap:Header>"
            "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
            "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
            "<wsa:MessageID>urn:uuid:%s</wsa:MessageID></soap:Header><soap:Body><wsd:Probe>"
            "<wsd:Types>%s</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>"
            % (ns, uuid.uuid4(), types)).encode()


def capture(out):
    def save(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    msearch = (b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
               b"MAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n")
    ssdp = [d for d, (h, _) in multicast([msearch], 1900, 2.0) if h == DLNA]
    root = [d for d in ssdp if b"upnp:rootdevice" in d.split(b"\r\n\r\n")[0]]
    save("ssdp_minidlna_response.txt", (root or ssdp)[0])
    loc = re.search(rb"(?im)^location:\s*(\S+)", (root or ssdp)[0]).group(1).decode()
    save("ssdp_minidlna_description.xml", urllib.request.urlopen(loc, timeout=3).read())
    dev = multicast([probe("wsdp:Device",
                           "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\"")],
                    3702, 2.0)
    wsd = [d for d, (h, _) in dev if h == WSD][0]
    save("wsd_wsdd_probematches.xml", wsd)
    cam = multicast([probe("dn:NetworkVideoTransmitter",
                           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"")], 3702, 2.0)
    save("wsd_onvif_probematches.xml", [d for d, (h, _) in cam if h == CAM][0])
    endpoint = re.search(rb"<wsa:Address>(urn:uuid:[^<]+)</wsa:Address>", wsd).group(1).decode()
    get = ("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><soap:Header>"
           "<wsa:To>%s</wsa:To><wsa:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Get"
           "</wsa:Action><wsa:MessageID>urn:uuid:%s</wsa:MessageID><wsa:ReplyTo><wsa:Address>"
           "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:Address>"
           "</wsa:ReplyTo></soap:Header><soap:Body/></soap:Envelope>" % (endpoint, uuid.uuid4()))
    req = urllib.request.Request("http://%s:5357/%s" % (WSD, endpoint[len("urn:uuid:"):]),
                                 data=get.encode(),
                                 headers={"Content-Type": "application/soap+xml"})
    save("wsd_wsdd_get_response.xml", urllib.request.urlopen(req, timeout=3).read())


def main():
    lab = Lab()
    try:
        lab.up()
        if sys.argv[1:2] == ["capture"]:
            capture(sys.argv[2])
            return 0
        return subprocess.run(sys.argv[1:],
                              env=dict(os.environ, LANVELA_DISCO_LAB="1")).returncode
    finally:
        lab.down()


if __name__ == "__main__":
    sys.exit(main())
