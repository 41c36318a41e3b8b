"""Runs the whole-survey benchmark: 20 fake devices on 127.0.0.1-.20 (web
pages, snmpd, NetBIOS responders, plain ports) and 127 silent addresses.
Run inside scripts/netns-run.sh (127.0.0.128/25 drops SYNs)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fakenet import Listener, NetbiosResponder, Snmpd, WebServer  # noqa: E402

bench = sys.argv[1]
devices, others = [], []
for n in range(1, 21):
    ip = "127.0.0.%d" % n
    kind = n % 4
    if kind == 0:
        devices.append(WebServer(ip, 80, "<title>Device %d</title>" % n))
        devices.append(Listener(ip, 5000))
    elif kind == 1:
        devices.append(Listener(ip, 9100))
        devices.append(Listener(ip, 515))
    elif kind == 2:
        devices.append(Listener(ip, 445))
        devices.append(Listener(ip, 139))
        others.append(NetbiosResponder(ip, [("PC-%d" % n, 0, False)]))
    else:
        devices.append(Listener(ip, 554))
        devices.append(WebServer(ip, 8000, "<title>Camera %d</title>" % n))
snmp = [Snmpd("127.0.0.%d" % n, "dev-%d" % n, "Bench device %d" % n) for n in (1, 5, 9)]
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join("/tmp", "lanvela-bench-%d" % os.getpid()))
try:
    sys.exit(subprocess.call([bench], env=env))
finally:
    for s in snmp:
        s.close()
