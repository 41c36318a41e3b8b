"""A survey of devices whose start pages redirect to the program's own
listener: the title probe does not follow them and the program lives on.
Runs inside scripts/netns-run.sh (see fakenet.py)."""
import json
import socket
import time
import unittest

from fakenet import WebServer
from lanvela_harness import App
from test_scan import read_events

# Forms of the program's own address, "%d" its port. Those above the line
# reach its listener on 127.0.0.1; the others are loopback addresses where a
# recorder listens on the same port instead.
REACHING = [
    "http://127.0.0.1:%d/quit",
    "http://localhost:%d/quit",
    "http://LOCALHOST:%d/quit",
    "http://127.1:%d/quit",
    "http://2130706433:%d/quit",
    "http://0x7f000001:%d/quit",
    "//127.0.0.1:%d/quit",
]
ELSEWHERE = [
    ("127.0.0.2", socket.AF_INET, "http://127.0.0.2:%d/quit"),
    ("::1", socket.AF_INET6, "http://[::1]:%d/quit"),
]


def first_device(n):
    return "127.0.0.%d" % (20 + n)


class RedirectToSelf(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)
        self.app.wait_url()
        port = self.app.port
        self.recorders = []
        for ip, family, _ in ELSEWHERE:
            self.recorders.append(WebServer(ip, port, "<title>Self</title>", family=family))
            self.addCleanup(self.recorders[-1].close)
        locations = REACHING + [loc for _, _, loc in ELSEWHERE]
        self.devices = {}
        for n, location in enumerate(locations):
            device = WebServer(first_device(n), 80, "<title>Moved %d</title>" % n,
                               status=302, headers=["Location: " + location % port])
            self.addCleanup(device.close)
            self.devices[first_device(n)] = (n, location, device)
        self.token = self.app.login()

    def test_survey_does_not_follow_and_the_program_lives_on(self):
        status, _, events = read_events(self.app, self.token, "자기주소")
        self.assertEqual(status, 200)
        self.assertEqual(events[-1][0], "done", events[-3:])
        rows = {r["ip"]: r for r in json.loads(events[-1][1])["rows"]}
        for ip, (n, location, device) in self.devices.items():
            with self.subTest(location=location):
                # The redirect response itself is the answer.
                self.assertEqual(rows[ip]["host"], "Moved %d" % n)
                self.assertEqual([(line, fields.get("user-agent"))
                                  for line, fields in device.requests],
                                 [("GET / HTTP/1.1", "Lanvela/1.0")])
        for recorder in self.recorders:
            self.assertEqual(recorder.requests, [])

        # A quit would have ended the process 200 ms after it arrived.
        time.sleep(1)
        self.assertIsNone(self.app.proc.poll())
        status, _, body = self.app.request("POST", "/ping")
        self.assertEqual((status, body), (200, b"ok"))


if __name__ == "__main__":
    unittest.main()
