"""Whole surveys of the lab of real devices (tests/e2e/lab.py) over HTTP:
the time from the request to the done event of each of N surveys of
10.77.0 (median, min, max), then the rows of the last one. Runs the Linux
build, or lanvela.exe under Wine when LANVELA_WINE_EXE names it (then also
inside scripts/pidns-run.sh). Run inside scripts/netns-run.sh.
  lab_bench.py [surveys]"""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import lab  # noqa: E402
from lanvela_harness import App, WINE  # noqa: E402
from test_scan import read_events  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with lab.Lab() as devices:
        app = App()
        try:
            app.wait_url()
            token = app.login()
            times, done = [], None
            for n in range(count):
                started = time.monotonic()
                status, _, events = read_events(app, token, "랩", lab.NET)
                times.append(time.monotonic() - started)
                assert status == 200 and events[-1][0] == "done", (status, events[-1:])
                done = json.loads(events[-1][1])
        finally:
            app.close()
        skipped = devices.skipped
    print("%s: %d surveys of %s.0/24 (%d lab devices): median %.2f s, min %.2f s, max %.2f s"
          % ("lanvela.exe under Wine" if WINE else "lanvela", count, lab.NET, len(lab.DEVICES),
             statistics.median(times), min(times), max(times)))
    for ip, kind, why in skipped:
        print("  left out: %s on %s (%s)" % (kind, ip, why))
    columns = ("ip", "mac", "host", "model", "vendor", "kind", "open")
    print("  " + " | ".join(columns))
    for row in done["rows"] or []:
        print("  " + " | ".join(str(row.get(c, "(none)")) for c in columns))


if __name__ == "__main__":
    main()
