"""The full sweep against ARP first, side by side, in labs of network
namespaces on a bridge (tests/e2e/lab.py, each device its own MAC): 10
devices with open ports among the 254 addresses, no device at all, and the
12 devices of the announced-names lab. For each lab and each sweep, N
surveys of 10.77.0 over HTTP: the sweep's time (from the survey's line on
standard error) and the whole survey's (request to done event), median,
min and max. The full sweep is the program started with LANVELA_SWEEP=full.
Runs the Linux build (LANVELA_EXE), or lanvela.exe under Wine when
LANVELA_WINE_EXE names it (then inside scripts/pidns-run.sh too). Run
inside scripts/netns-run.sh.
  arp_bench.py [surveys]"""
import json
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import lab  # noqa: E402
from lanvela_harness import App, WINE  # noqa: E402
from test_scan import read_events  # noqa: E402

NET = lab.NET
# Ten devices with open ports; the lab's DNS among them (reverse lookups
# answer at once), the others a few survey ports each.
TEN = [(lab.DNS_IP, "B8:27:EB:53:53:53", "dns", [("dns", {}), ("listen", {"port": 22})])]
for n, ports in zip((5, 17, 33, 64, 90, 120, 150, 201, 240),
                    ((80,), (445, 139), (9100,), (22, 80), (554, 80), (3389,),
                     (8080,), (5000, 5001), (631,))):
    TEN.append(("%s.%d" % (NET, n), "00:11:32:%02X:%02X:01" % (n, n), "dev%d" % n,
                [("listen", {"port": p}) for p in ports]))
LABS = [("10 devices", TEN), ("no device", []), ("announced-names lab, 12 devices", lab.DEVICES)]
SWEEP = re.compile(r"^스윕 .*: (ARP 먼저|전체) .*, ([0-9.]+)초$")


def surveys(count, full):
    app = App(env={"LANVELA_SWEEP": "full"} if full else None)
    try:
        app.wait_url()
        token = app.login()
        sweeps, wholes, rows = [], [], 0
        for _ in range(count):
            seen = len(app.log_lines("스윕 "))
            started = time.monotonic()
            status, _, events = read_events(app, token, "벤치", NET)
            wholes.append(time.monotonic() - started)
            assert status == 200 and events[-1][0] == "done", (status, events[-1:])
            rows = len(json.loads(events[-1][1])["rows"] or [])
            deadline = time.monotonic() + 5
            while len(app.log_lines("스윕 ")) == seen and time.monotonic() < deadline:
                time.sleep(0.05)
            line = app.log_lines("스윕 ")[seen]
            m = SWEEP.match(line)
            assert m and (m.group(1) == "전체") == full, line
            sweeps.append(float(m.group(2)))
        return sweeps, wholes, rows
    finally:
        app.close()


def figures(values):
    return "median %5.2f s (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print("%s: %d surveys of %s.0/24 per lab and sweep"
          % ("lanvela.exe under Wine" if WINE else "lanvela", count, NET))
    for name, devices in LABS:
        with lab.Lab(devices) as made:
            for full in (True, False):
                sweeps, wholes, rows = surveys(count, full)
                print("  %-32s %-9s sweep %s   whole survey %s   rows %d"
                      % (name, "full" if full else "ARP first", figures(sweeps), figures(wholes),
                         rows))
            for ip, kind, why in made.skipped:
                print("    left out: %s on %s (%s)" % (kind, ip, why))


if __name__ == "__main__":
    main()
