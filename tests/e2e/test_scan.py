"""A whole survey over HTTP: the real executable scans 127.0.0.0/24 holding
fake devices. Runs inside scripts/netns-run.sh (see fakenet.py)."""
import http.client
import json
import os
import time
import unittest

from fakenet import Listener, NetbiosResponder, Snmpd, WebServer
from lanvela_harness import App, WINE, Session

SITE = "테스트병원"


def read_events(app, token, site, net="127.0.0", stop_after=None):
    """Opens /scan and returns the list of (event, data) until done (or
    until stop_after events, then drops the connection)."""
    import urllib.parse
    conn = http.client.HTTPConnection("127.0.0.1", app.port, timeout=60)
    path = "/scan?site=%s&net=%s&t=%s" % (
        urllib.parse.quote(site), urllib.parse.quote(net), token)
    conn.request("GET", path)
    resp = conn.getresponse()
    headers = {k.lower(): v for k, v in resp.getheaders()}
    events = []
    event = None
    try:
        while True:
            line = resp.fp.readline()
            if not line:
                break
            line = line.decode().rstrip("\n")
            if line.startswith("event: "):
                event = line[len("event: "):]
            elif line.startswith("data: "):
                events.append((event, line[len("data: "):]))
                if event == "done":
                    break
                if stop_after and len(events) >= stop_after:
                    break
    finally:
        conn.close()
    return resp.status, headers, events


class Scan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.devices = [
            WebServer("127.0.0.5", 80,
                      "<html><head><TITLE lang=ko>\n Synology\n DiskStation </TITLE>"),
            Listener("127.0.0.5", 5000),
            Listener("127.0.0.6", 9100),
            Listener("127.0.0.6", 515),
            Listener("127.0.0.7", 445),
            Listener("127.0.0.7", 139),
            Listener("127.0.0.7", 3389),
            Listener("127.0.0.8", 554),
            Listener("127.0.0.9", 21),
            Listener("127.0.0.9", 23),
            Listener("127.0.0.200", 80),  # silent: its SYNs are dropped
        ]
        cls.netbios = NetbiosResponder(
            "127.0.0.7", [("WORKGRP", 0x00, True), ("DESK-7", 0x00, False),
                          ("DESK-7", 0x20, False)])
        cls.snmpd = Snmpd("127.0.0.6", "prn-6",
                          "KYOCERA ECOSYS M2040dn Ver. 2.1 Printing System")
        cls.camera = cls.devices[7]
        cls.app = App()
        cls.app.wait_url()
        cls.token = cls.app.login()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        for d in cls.devices:
            d.close()
        cls.netbios.close()
        cls.snmpd.close()

    def test_1_survey_streams_progress_and_the_result(self):
        status, headers, events = read_events(self.app, self.token, SITE)
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/event-stream")
        self.assertEqual(headers["cache-control"], "no-cache")
        kinds = [e for e, _ in events]
        self.assertEqual(kinds[-1], "done")
        self.assertEqual(set(kinds[:-1]), {"progress"})
        values = [int(d) for e, d in events if e == "progress"]
        self.assertEqual(values[-2:], [98, 100])
        self.assertEqual(values, sorted(values))
        self.assertTrue(all(v <= 95 for v in values[:-2]))
        self.assertGreaterEqual(len(values), 5)

        done = json.loads(events[-1][1])
        self.assertEqual(list(done), ["pc", "rows"])
        pc, rows = done["pc"], done["rows"]
        self.assertEqual(pc["site"], SITE)
        self.assertEqual(pc["base"], "127.0.0")
        self.assertEqual(pc["range"], "127.0.0.1 ~ 127.0.0.254")
        self.assertEqual(pc["publicIP"], "(조회 실패)")
        # The namespace has no default route.
        self.assertEqual(pc["gateway"], "-")
        if WINE:
            # What Wine's cmd /c ver prints, in code page 949.
            self.assertEqual(pc["os"], "Microsoft Windows 6.1.7601")
        self.assertFalse(pc["hasPrev"])
        self.assertIsNone(pc["gone"])
        by_ip = {r["ip"]: r for r in rows}
        self.assertEqual(sorted(by_ip), sorted(
            ["127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"]))
        self.assertEqual([r["ip"] for r in rows],
                         ["127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"])
        self.assertEqual(list(rows[0]), ["ip", "mac", "vendor", "kind", "os", "open",
                                         "warn", "host", "stat", "note", "change", "model",
                                         "from", "label", "floor", "place"])
        nas = by_ip["127.0.0.5"]
        self.assertEqual((nas["kind"], nas["open"], nas["host"], nas["vendor"]),
                         ("NAS", "80(HTTP) 5000(DSM)", "Synology DiskStation",
                          "Synology DiskStation (웹)"))
        prn = by_ip["127.0.0.6"]
        self.assertEqual((prn["kind"], prn["open"], prn["host"], prn["vendor"]),
                         ("프린터", "515(LPR) 9100(RAW-Print)", "prn-6",
                          "KYOCERA ECOSYS M2040dn Ver. (SNMP)"))
        pc7 = by_ip["127.0.0.7"]
        # Wine has no nbtstat: the program asks the name itself there.
        self.assertEqual((pc7["kind"], pc7["os"], pc7["host"], pc7["warn"]),
                         ("PC(원격데스크톱)", "Windows", "DESK-7", "RDP(3389)"))
        self.assertEqual(by_ip["127.0.0.8"]["kind"], "CCTV")
        ftp = by_ip["127.0.0.9"]
        self.assertEqual((ftp["warn"], ftp["kind"], ftp["mac"], ftp["stat"]),
                         ("FTP(21),Telnet(23)", "기타", "-", "응답"))

    def test_2_second_scan_compares_with_the_first(self):
        self.camera.close()
        extra = Listener("127.0.0.10", 22)
        try:
            _, _, events = read_events(self.app, self.token, SITE)
        finally:
            extra.close()
        done = json.loads(events[-1][1])
        pc = done["pc"]
        self.assertTrue(pc["hasPrev"])
        self.assertRegex(pc["prevTime"], r"^\d{4}-\d\d-\d\d \d\d:\d\d$")
        self.assertEqual((pc["newN"], pc["goneN"], pc["chgN"]), (1, 1, 0))
        self.assertEqual(pc["gone"], ["127.0.0.8 CCTV"])
        changes = {r["ip"]: r["change"] for r in done["rows"]}
        self.assertEqual(changes["127.0.0.10"], "신규")
        self.assertEqual(changes["127.0.0.5"], "")

    def test_3_a_client_that_leaves_mid_scan_does_not_stop_it(self):
        status, _, events = read_events(self.app, self.token, "떠난창", stop_after=1)
        self.assertEqual(status, 200)
        self.assertEqual(len(events), 1)
        history = os.path.join(self.app.config_dir, "Lanvela", "history", "떠난창.json")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not os.path.exists(history):
            self.app.request("POST", "/ping")
            time.sleep(0.5)
        self.assertTrue(os.path.exists(history), "the scan did not finish")

    def test_4_without_a_token_no_event(self):
        status, headers, events = read_events(self.app, "0" * 32, SITE)
        self.assertEqual(status, 401)
        self.assertEqual(events, [])


class SurveysInARow(unittest.TestCase):
    def setUp(self):
        self.s = Session()
        self.addCleanup(self.s.close)

    def test_surveys_in_a_row_each_end(self):
        """Progress that stands still for 30 s (a whole survey here takes
        seconds) is a sweep that waits for good: in the Windows build a
        lost semaphore release once did that to many surveys."""
        for n in range(5):
            conn = http.client.HTTPConnection("127.0.0.1", self.s.app.port, timeout=60)
            try:
                conn.request("GET", "/scan?site=a%d&net=127.0.0&t=%s" % (n, self.s.token))
                resp = conn.getresponse()
                last, since = None, time.monotonic()
                while True:
                    line = resp.fp.readline().decode()
                    self.assertTrue(line, "survey %d ended without a done event" % n)
                    if line.startswith("event: done"):
                        break
                    if line.startswith("data: ") and line != last:
                        last, since = line, time.monotonic()
                    self.assertLess(time.monotonic() - since, 30,
                                    "survey %d stands still at %s" % (n, last))
            finally:
                conn.close()


if __name__ == "__main__":
    unittest.main()
