"""Memory of the program while connections hold it: N connections each send
half a request and wait (as a stalled or hostile client does), and the
program's resident memory is read before and while they wait. Runs the
Linux build, or lanvela.exe under Wine when LANVELA_WINE_EXE names it
(the harness's Korean Wine prefix). Run inside scripts/netns-run.sh.
  held_bench.py [connections]"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from lanvela_harness import App, WINE  # noqa: E402


def rss_kib(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    app = App()
    held = []
    try:
        app.wait_url()
        app.request("GET", "/authstatus")
        time.sleep(1)
        before = rss_kib(app.proc.pid)
        turned_away = 0
        half = b"GET /authstatus HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Half: " % app.port
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", app.port), timeout=10)
            s.sendall(half)
            held.append(s)
        # Until the accepting thread has reached every connection.
        time.sleep(10)
        for s in held:
            s.setblocking(False)
            try:
                if s.recv(64).startswith(b"HTTP/1.1 503"):
                    turned_away += 1
            except BlockingIOError:
                pass
            except OSError:
                turned_away += 1
        during = rss_kib(app.proc.pid)
        peak = rss_kib(app.proc.pid, "VmHWM")
        # Still answers its page meanwhile? (Each held place is taken.)
        alive = app.proc.poll() is None
        print("%s: %d half-sent requests: resident %.1f MB before, %.1f MB while held "
              "(peak %.1f MB); %d turned away at once (503), %d held; process %s" % (
                  "lanvela.exe under Wine" if WINE else "lanvela", count, before / 1024,
                  during / 1024, peak / 1024, turned_away, count - turned_away,
                  "alive" if alive else "gone"))
    finally:
        for s in held:
            s.close()
        app.close()


if __name__ == "__main__":
    main()
