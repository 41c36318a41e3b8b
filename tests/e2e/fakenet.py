"""Fake devices on 127.0.0.x for scan tests: plain listeners, web servers
with a title, a NetBIOS node-status responder and Debian's real snmpd.

Scan tests run inside scripts/netns-run.sh, where 127.0.0.128/25 drops
SYNs (silent addresses) and nothing can leave the namespace.
"""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time


class Listener:
    """Accepts and closes connections on ip:port."""

    def __init__(self, ip, port):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((ip, port))
        self.sock.listen(64)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.close()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class WebServer:
    """Answers every request with a fixed HTML page, by default with status
    200; headers are further "Name: value" lines. Records the head of each
    request in requests as (request line, {lower-case name: value})."""

    def __init__(self, ip, port, html, status=200, headers=(), family=socket.AF_INET):
        self.body = html.encode() if isinstance(html, str) else html
        self.status = status
        self.headers = "".join(h + "\r\n" for h in headers).encode()
        self.requests = []
        self.sock = socket.socket(family)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((ip, port))
        self.sock.listen(64)
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(5)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
            fields = dict((k.strip().lower(), v.strip()) for k, _, v in
                          (l.partition(":") for l in lines[1:]))
            self.requests.append((lines[0], fields))
            conn.sendall(b"HTTP/1.1 %d Status\r\nContent-Type: text/html\r\n"
                         b"Content-Length: %d\r\nConnection: close\r\n"
                         % (self.status, len(self.body)) + self.headers + b"\r\n" + self.body)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        # A listening socket that is only closed may still hold its address
        # while a connection is being served.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class NetbiosResponder:
    """Answers NetBIOS node-status requests on ip:137 with a name table."""

    def __init__(self, ip, names, mac=b"\x00\x11\x22\x33\x44\x55"):
        self.names = names  # [(name, suffix, group)]
        self.mac = mac
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((ip, 137))
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                req, peer = self.sock.recvfrom(2048)
            except OSError:
                return
            if len(req) < 50:
                continue
            question = req[12:12 + 34]
            rdata = bytes([len(self.names)])
            for name, suffix, group in self.names:
                rdata += name.encode().ljust(15)[:15] + bytes([suffix])
                rdata += struct.pack(">H", 0x8400 if group else 0x0400)
            rdata += self.mac + bytes(40)
            reply = req[:2] + struct.pack(">HHHHH", 0x8400, 0, 1, 0, 0)
            reply += question + struct.pack(">HHIH", 0x21, 1, 0, len(rdata)) + rdata
            self.sock.sendto(reply, peer)

    def close(self):
        self.sock.close()


class Snmpd:
    """Debian's snmpd on ip:161 with community public and fixed names."""

    def __init__(self, ip, sys_name, sys_descr):
        self.dir = tempfile.mkdtemp(prefix="lanvela-snmpd-")
        conf = os.path.join(self.dir, "snmpd.conf")
        with open(conf, "w") as f:
            f.write("rocommunity public 127.0.0.0/8\n")
            f.write("sysName %s\n" % sys_name)
            f.write("sysDescr %s\n" % sys_descr)
            f.write("sysLocation test\nsysContact test\nsysServices 72\n")
        env = dict(os.environ, MIBS="", SNMP_PERSISTENT_DIR=self.dir)
        self.proc = subprocess.Popen(
            ["/usr/sbin/snmpd", "-f", "-C", "-c", conf, "-I", "-smux",
             "-Lf", os.path.join(self.dir, "log"), "udp:%s:161" % ip],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait(ip)

    def _wait(self, ip):
        # A GetRequest for sysName.0 with community public.
        req = bytes.fromhex(
            "302902010104067075626c6963a01c0204000000010201000201003"
            "00e300c06082b060102010105000500")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.settimeout(0.3)
            try:
                s.sendto(req, (ip, 161))
                s.recvfrom(2048)
                return
            except OSError:
                time.sleep(0.1)
            finally:
                s.close()
        raise AssertionError("snmpd did not answer on %s" % ip)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
