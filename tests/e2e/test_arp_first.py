"""ARP first: on the network of the PC's own interface the survey tries
only the addresses that answer ARP, and finds what the full sweep finds.

A small lab of its own (lab.py): devices with open ports, one with none (a
row through its ARP entry alone) and one that answers only the second ARP
request (its first is dropped by an arptables rule in its namespace, taken
away as soon as it has counted one). The same lab is surveyed by a program
started with LANVELA_SWEEP=full and by one with the default; the survey's
line on standard error says which sweep ran. Loopback and routed ranges
take the full sweep. Runs inside scripts/netns-run.sh and
scripts/pidns-run.sh; under Wine when LANVELA_WINE_EXE is set."""
import json
import re
import subprocess
import threading
import time
import unittest

import lab
from lanvela_harness import App
from test_scan import read_events

LATE = lab.NET + ".24"
DEVICES = [
    (lab.NET + ".21", "00:00:85:21:43:65", "printer", [
        ("listen", {"port": 9100}), ("listen", {"port": 515})]),
    (lab.NET + ".22", "00:08:9F:22:22:22", "router", [
        ("http", {"port": 80, "title": "Router 22"})]),
    (lab.NET + ".23", "9E:2B:4C:23:23:23", "silent", []),
    (LATE, "9C:5C:8E:24:24:24", "late", [("listen", {"port": 22})]),
    (lab.DNS_IP, "B8:27:EB:53:53:53", "dns", [("dns", {})]),
]
# What the devices have open, as the rows show it.
OPEN = {
    lab.NET + ".21": "515(LPR) 9100(RAW-Print)",
    lab.NET + ".22": "80(HTTP)",
    lab.NET + ".23": "-",
    LATE: "22(SSH)",
    lab.DNS_IP: "-",
}
LOG = "스윕 "
SECONDS = r", [0-9]+\.[0-9]{2}초$"


def flush_neighbours():
    """The scanner forgets every neighbour: each must answer ARP again."""
    subprocess.run(["ip", "neigh", "flush", "dev", lab.BRIDGE], check=True)


class FirstRequestDropped:
    """Drops the first ARP request for the device's address (every device
    sees every request: they are broadcast), then lets every later one
    through."""

    def __init__(self, device):
        self.ns = device.ns
        self.dropped = None
        self.arptables("-F", "INPUT")
        self.arptables("-A", "INPUT", "--opcode", "1", "-d", device.ip, "-j", "DROP")
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def arptables(self, *args):
        return subprocess.run(["ip", "netns", "exec", self.ns, "arptables-nft"] + list(args),
                              check=True, capture_output=True, text=True).stdout

    def _watch(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            count = int(re.search(r"pcnt=(\d+)", self.arptables("-L", "INPUT", "-v", "-x", "-n"))
                        .group(1))
            if count:
                self.arptables("-F", "INPUT")
                self.dropped = count
                return
            time.sleep(0.01)
        self.arptables("-F", "INPUT")

    def wait(self):
        self.thread.join(timeout=70)
        return self.dropped


def survey(app, token, net):
    status, _, events = read_events(app, token, "ARP", net)
    assert status == 200 and events and events[-1][0] == "done", (status, events[-1:])
    return json.loads(events[-1][1])


def rows_of(done):
    return {r["ip"]: (r["open"], r["mac"], r["host"]) for r in done["rows"] or []}


class ArpFirst(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = lab.Lab(DEVICES)
        try:
            full = App(env={"LANVELA_SWEEP": "full"})
            try:
                full.wait_url()
                token = full.login()
                flush_neighbours()
                cls.full = survey(full, token, lab.NET)
                time.sleep(0.5)
                cls.full_log = full.log_lines(LOG)
            finally:
                full.close()

            cls.app = App()
            cls.app.wait_url()
            token = cls.app.login()
            flush_neighbours()
            late = FirstRequestDropped(cls.lab.device(LATE))
            cls.arp = survey(cls.app, token, lab.NET)
            cls.dropped = late.wait()
            cls.loopback = survey(cls.app, token, "127.0.0")
            cls.routed = survey(cls.app, token, "10.78.0")
            time.sleep(0.5)
            cls.log = cls.app.log_lines(LOG)
        except BaseException:
            if hasattr(cls, "app"):
                cls.app.close()
            cls.lab.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.lab.close()

    def test_the_full_sweep_finds_the_lab(self):
        self.assertEqual({ip: r[0] for ip, r in rows_of(self.full).items()}, OPEN)
        self.assertEqual(len(self.full_log), 1, self.full_log)
        self.assertRegex(self.full_log[0], "^스윕 10.77.0.1 ~ 10.77.0.254: 전체 254곳 — "
                         "설정 LANVELA_SWEEP=full" + SECONDS)

    def test_arp_first_finds_what_the_full_sweep_finds(self):
        self.assertEqual(rows_of(self.arp), rows_of(self.full))
        self.assertEqual({ip: r[1] for ip, r in rows_of(self.arp).items()},
                         {ip: mac.replace(":", "-") for ip, mac, _, _ in DEVICES})

    def test_a_device_answering_the_second_request_is_found(self):
        self.assertEqual(self.dropped, 1)
        self.assertEqual(rows_of(self.arp)[LATE][0], "22(SSH)")

    def test_the_log_says_which_sweep_ran(self):
        self.assertEqual(len(self.log), 3, self.log)
        # The devices and the PC's own address.
        self.assertRegex(self.log[0], "^스윕 10.77.0.1 ~ 10.77.0.254: ARP 먼저 — "
                         "응답한 %d곳만 TCP 확인" % (len(DEVICES) + 1) + SECONDS)
        self.assertRegex(self.log[1], "^스윕 127.0.0.1 ~ 127.0.0.254: 전체 254곳 — 루프백 범위"
                         + SECONDS)
        self.assertRegex(self.log[2], "^스윕 10.78.0.1 ~ 10.78.0.254: 전체 254곳 — "
                         "이 PC의 인터페이스 네트워크가 아님" + SECONDS)

    def test_ranges_off_the_pcs_networks_find_nothing_here(self):
        self.assertFalse(self.loopback["rows"])
        self.assertFalse(self.routed["rows"])

if __name__ == "__main__":
    unittest.main()
