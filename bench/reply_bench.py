"""Reply latency of the real executable: 200 GET "/authstatus" on one
kept-alive connection, each timed from the request's first byte to the
reply's last; prints the median and the 99th percentile. Run inside
scripts/netns-run.sh; the executable is the first argument."""
import http.client
import math
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
os.environ["LANVELA_EXE"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                                            else "build/lanvela")
from lanvela_harness import App  # noqa: E402

REQUESTS = 200
WARM_UP = 10


def main():
    app = App()
    try:
        app.wait_url()
        conn = http.client.HTTPConnection("127.0.0.1", app.port, timeout=10)
        times = []
        for n in range(WARM_UP + REQUESTS):
            start = time.perf_counter()
            conn.request("GET", "/authstatus")
            resp = conn.getresponse()
            body = resp.read()
            elapsed = time.perf_counter() - start
            if resp.status != 200 or body != b'{"set":true}' or resp.will_close:
                raise SystemExit("unexpected reply %s %r" % (resp.status, body))
            if n >= WARM_UP:
                times.append(elapsed * 1000)
        conn.close()
        times.sort()
        p99 = times[math.ceil(len(times) * 0.99) - 1]  # nearest rank
        print("reply latency, %d kept-alive GET /authstatus: median %.3f ms, "
              "p99 %.3f ms, max %.3f ms" % (REQUESTS, statistics.median(times),
                                            p99, times[-1]))
    finally:
        app.close()


if __name__ == "__main__":
    main()
