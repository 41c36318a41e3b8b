"""The field tools over HTTP: the ping test, the live poll, the monitor
summary save and the speed test, against the real executable. Runs inside
scripts/netns-run.sh: pings reach only 127.0.0.x of the namespace, where a
test may drop ICMP echo to an address with iptables, and the speed-test
service is a stub on 127.0.0.1."""
import contextlib
import http.client
import http.server
import json
import os
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

from fakenet import Listener
from lanvela_harness import App, Session

JSON = "application/json; charset=utf-8"
BOM = b"\xef\xbb\xbf"
LIMIT = 1048576
SPEED_FAILED = "측정 실패 — 인터넷 연결(또는 방화벽)을 확인하세요."


@contextlib.contextmanager
def icmp_dropped(*ips):
    """Echo requests to ips go unanswered while the block runs."""
    rules = [["INPUT", "-p", "icmp", "--icmp-type", "echo-request", "-d", ip,
              "-j", "DROP"] for ip in ips]
    for r in rules:
        subprocess.run(["iptables", "-w", "-A"] + r, check=True)
    try:
        yield
    finally:
        for r in rules:
            subprocess.run(["iptables", "-w", "-D"] + r, check=True)


def get_json(app, path, timeout=30):
    conn = http.client.HTTPConnection("127.0.0.1", app.port, timeout=timeout)
    try:
        conn.request("GET", path)
        resp = conn.getresponse()
        body = resp.read()
        assert resp.status == 200, (resp.status, body)
        assert resp.getheader("Content-Type") == JSON, resp.getheaders()
        return json.loads(body)
    finally:
        conn.close()


class Ping(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.app.wait_url()
        cls.token = cls.app.login()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def ping(self, ip_query):
        return get_json(self.app, "/pingrun?t=%s&ip=%s" % (self.token, ip_query))

    def test_a_real_ping_of_loopback(self):
        r = self.ping("127.0.0.1")
        self.assertEqual(
            {k: r[k] for k in ("ok", "ip", "sent", "recv", "alive")},
            {"ok": True, "ip": "127.0.0.1", "sent": 4, "recv": 4, "alive": True})
        self.assertLessEqual(r["min"], r["avg"])
        self.assertLessEqual(r["avg"], r["max"])
        self.assertEqual(sorted(r), ["alive", "avg", "ip", "max", "min", "ok",
                                     "recv", "sent"])

    def test_an_address_that_does_not_answer(self):
        with icmp_dropped("127.0.0.9"):
            r = self.ping("127.0.0.9")
        self.assertEqual(r, {"ok": True, "ip": "127.0.0.9", "sent": 4, "recv": 0,
                             "alive": False, "avg": 0, "min": 0, "max": 0})

    def test_pings_run_side_by_side(self):
        results = [None] * 3

        def one(i):
            results[i] = self.ping("127.0.0.%d" % (i + 1))
        threads = [threading.Thread(target=one, args=(i,)) for i in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual([r["recv"] for r in results], [4, 4, 4])

    def test_invalid_addresses(self):
        for q in ["192.168.0.010", "192.168.0.256", "%20127.0.0.1",
                  "127.0.0.1%20", "", "-c", "fe80::1%25lo", "127.0.0.1;id"]:
            self.assertEqual(self.ping(q), {"ok": False, "err": "잘못된 IP"}, q)


class LivePoll(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.devices = [Listener("127.0.0.5", 80), Listener("127.0.0.6", 9100),
                       Listener("127.0.0.30", 22), Listener("127.0.0.4", 445)]
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        for d in cls.devices:
            d.close()

    def live(self):
        return get_json(self.s.app, "/live?t=" + self.s.token)

    def test_records_follow_the_survey_rows(self):
        self.assertEqual(self.live(), {"ok": True, "list": []})
        done = self.s.scan("감시병원")
        rows = done["rows"]
        ips = [r["ip"] for r in rows]
        for ip in ["127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.30"]:
            self.assertIn(ip, ips)
        with icmp_dropped("127.0.0.6"):
            reply = self.live()
        self.assertTrue(reply["ok"])
        self.assertEqual([r["ip"] for r in reply["list"]], ips)
        for rec, row in zip(reply["list"], rows):
            self.assertEqual(list(rec), ["ip", "host", "kind", "alive", "ms"])
            self.assertEqual((rec["host"], rec["kind"]), (row["host"], row["kind"]))
            if rec["ip"] == "127.0.0.6":
                self.assertEqual((rec["alive"], rec["ms"]), (False, -1))
            else:
                self.assertTrue(rec["alive"], rec)
                self.assertGreaterEqual(rec["ms"], 0)
        # The rule is gone: up again.
        again = {r["ip"]: r["alive"] for r in self.live()["list"]}
        self.assertTrue(again["127.0.0.6"])


class SummarySave(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.s.app.port, timeout=30)

    def savemon(self, conn, body, site="", token=None, headers=None):
        query = "t=%s&site=%s" % (token or self.s.token, urllib.parse.quote(site))
        hdrs = {"Content-Type": "text/plain; charset=utf-8"}
        hdrs.update(headers or {})
        conn.request("POST", "/savemon?" + query, body=body, headers=hdrs)
        resp = conn.getresponse()
        self.connection_header = resp.getheader("Connection")
        return resp.status, resp.read()

    def files(self, folder):
        return sorted(f for f in os.listdir(folder) if f.startswith("실시간감시요약_"))

    def test_file_name_and_content(self):
        text = "[실시간 감시 요약] 샘플의원\r\n구간: 10:00:00 ~ 10:05:00  (점검 60회)\r\n\r\nIP\t이름"
        before = time.strftime("%Y%m%d_%H%M")
        with contextlib.closing(self.connection()) as conn:
            status, body = self.savemon(conn, text.encode(), site="샘플/의원")
        after = time.strftime("%Y%m%d_%H%M")
        self.assertEqual(status, 200)
        reply = json.loads(body)
        self.assertEqual(list(reply), ["ok", "path"])
        self.assertTrue(reply["ok"])
        path = self.s.app.host_path(reply["path"])
        self.assertEqual(os.path.dirname(path), self.s.desktop)
        self.assertIn(os.path.basename(path), [
            "실시간감시요약_샘플_의원_%s.txt" % stamp for stamp in (before, after)])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), BOM + text.encode())
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)

    def test_blank_bodies_are_refused(self):
        refused = {"ok": False, "err": "요약 내용이 비어 있습니다"}
        with contextlib.closing(self.connection()) as conn:
            for body in [b"", b"  \r\n\t\r\n "]:
                status, reply = self.savemon(conn, body, site="빈요약")
                self.assertEqual((status, json.loads(reply)), (200, refused), body)
        self.assertEqual([f for f in self.files(self.s.desktop) if "빈요약" in f], [])

    def test_a_large_body_is_cut_and_its_connection_ends_after_the_reply(self):
        big = b"A" * (LIMIT - 1) + "가".encode() + b"B" * 300000
        with contextlib.closing(self.connection()) as conn:
            status, reply = self.savemon(conn, "작은 요약".encode(), site="작은요약")
            self.assertEqual((status, self.connection_header), (200, None))
            self.assertIsNotNone(conn.sock, "a body within the limit keeps the connection")
            status, reply = self.savemon(conn, big, site="큰요약")
            self.assertEqual((status, self.connection_header), (200, "close"))
            path = self.s.app.host_path(json.loads(reply)["path"])
            # Chunked, too: the cut does not depend on the framing. http.client
            # opens a new connection for a request after "Connection: close".
            chunks = (big[i:i + 65536] for i in range(0, len(big), 65536))
            status, reply2 = self.savemon(conn, chunks, site="큰요약2")
            self.assertEqual((status, self.connection_header), (200, "close"))
            conn.request("GET", "/live?t=" + self.s.token)
            resp = conn.getresponse()
            self.assertEqual((resp.status, json.loads(resp.read())),
                             (200, {"ok": True, "list": []}))
        for p in (path, self.s.app.host_path(json.loads(reply2)["path"])):
            with open(p, "rb") as f:
                data = f.read()
            self.assertEqual(len(data), 3 + LIMIT)
            self.assertEqual(data, BOM + big[:LIMIT])

    def test_a_refused_token_with_a_large_body(self):
        with contextlib.closing(self.connection()) as conn:
            status, body = self.savemon(conn, b"x" * (LIMIT * 2), token="0" * 32)
            self.assertEqual((status, body), (401, b'{"ok":false,"err":"unauthorized"}\n'))
            status, body = self.savemon(conn, b"after", site="거절뒤")
            self.assertEqual(status, 200)
            self.assertTrue(json.loads(body)["ok"])

    def test_without_desktop_the_file_goes_home(self):
        s = Session(desktop=False)
        try:
            with contextlib.closing(http.client.HTTPConnection(
                    "127.0.0.1", s.app.port, timeout=30)) as conn:
                conn.request("POST", "/savemon?t=" + s.token, body="요약".encode(),
                             headers={"Content-Type": "text/plain; charset=utf-8"})
                reply = json.loads(conn.getresponse().read())
            self.assertTrue(reply["ok"], reply)
            path = s.app.host_path(reply["path"])
            self.assertEqual(os.path.dirname(path), s.home)
            self.assertTrue(os.path.basename(path).startswith("실시간감시요약_미지정_"))
        finally:
            s.close()


class SpeedService:
    """A stand-in for the speed-test service on 127.0.0.1. actions maps
    "probe", "down" and "up" to "ok", "close" (no response at all) or
    "short" (a small error page); delays holds seconds to wait before
    answering. Every request is recorded."""

    def __init__(self, actions=None, delays=None):
        self.actions = actions or {}
        self.delays = delays or {}
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one(self, method):
                target = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length else b""
                query = urllib.parse.parse_qs(target.query)
                if target.path == "/__up":
                    step = "up"
                elif query.get("bytes") == ["1000"]:
                    step = "probe"
                else:
                    step = "down"
                service.requests.append({
                    "method": method, "target": self.path, "step": step,
                    "port": self.client_address[1], "length": len(body),
                    "zeros": body.count(0) == len(body),
                    "type": self.headers.get("Content-Type"),
                    "expect": self.headers.get("Expect")})
                action = service.actions.get(step, "ok")
                time.sleep(service.delays.get(step, 0))
                if action == "close":
                    self.close_connection = True
                    return
                if action == "short":
                    page = b"<html>404 Not Found</html>" + b" " * 74
                    self.send_response(404)
                    self.send_header("Content-Length", str(len(page)))
                    self.end_headers()
                    self.wfile.write(page)
                    return
                n = int(query.get("bytes", ["0"])[0]) if step != "up" else 2
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                if step == "up":
                    self.wfile.write(b"ok")
                    return
                chunk = b"\x00" * 1048576
                while n > 0:
                    self.wfile.write(chunk[:min(n, len(chunk))])
                    n -= min(n, len(chunk))

            def do_GET(self):
                self.handle_one("GET")

            def do_POST(self):
                self.handle_one("POST")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.url = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Speed(unittest.TestCase):
    def measure(self, env):
        app = App(env=env)
        try:
            app.wait_url()
            token = app.login()
            return get_json(app, "/speedtest?t=" + token, timeout=240)
        finally:
            app.close()

    def measure_stub(self, **service_args):
        """The reply of a test against a SpeedService, and the service."""
        svc = SpeedService(**service_args)
        try:
            return self.measure({"LANVELA_SPEEDTEST_URL": svc.url}), svc
        finally:
            svc.close()

    def test_three_figures_from_known_sizes_and_delays(self):
        r, svc = self.measure_stub(delays={"probe": 0.3, "down": 1.0, "up": 2.0})
        self.assertEqual(sorted(r), ["down_mbps", "ok", "ping_ms", "up_mbps"])
        self.assertTrue(r["ok"])
        self.assertTrue(300 <= r["ping_ms"] < 5000, r)
        # 25,000,000 bytes after at least 1 s: at most 200 Mbps.
        self.assertTrue(20 < r["down_mbps"] <= 200, r)
        # 80 Mbit answered after at least 2 s: at most 40 Mbps.
        self.assertTrue(4 < r["up_mbps"] <= 40, r)
        self.assertEqual([(q["method"], q["target"]) for q in svc.requests], [
            ("GET", "/__down?bytes=1000"), ("GET", "/__down?bytes=25000000"),
            ("POST", "/__up")])
        up = svc.requests[2]
        self.assertEqual((up["length"], up["zeros"], up["type"], up["expect"]),
                         (10000000, True, "application/octet-stream", None))
        # One pooled connection carries all three.
        self.assertEqual(len({q["port"] for q in svc.requests}), 1, svc.requests)

    def test_a_failed_latency_probe_leaves_out_ping_ms(self):
        r, svc = self.measure_stub(actions={"probe": "close"})
        self.assertEqual(sorted(r), ["down_mbps", "ok", "up_mbps"])
        self.assertTrue(r["ok"])

    def test_a_failed_upload_leaves_out_up_mbps(self):
        r, svc = self.measure_stub(actions={"up": "close"})
        self.assertEqual(sorted(r), ["down_mbps", "ok", "ping_ms"])
        self.assertTrue(r["ok"])

    def test_a_failed_download_is_the_error_reply(self):
        r, svc = self.measure_stub(actions={"down": "close"})
        self.assertEqual(sorted(r), ["err", "ok", "ping_ms", "up_mbps"])
        self.assertEqual((r["ok"], r["err"]), (False, SPEED_FAILED))
        # The upload still ran after the failed download.
        self.assertIn("up", [q["step"] for q in svc.requests])

    def test_a_short_error_page_counts_as_bytes(self):
        r, svc = self.measure_stub(actions={"down": "short"})
        self.assertTrue(r["ok"])
        # 100 bytes: far below one megabit per second, but measured.
        self.assertTrue(0 < r["down_mbps"] < 1, r)

    def test_no_service_at_all(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]  # closed again: nothing listens there
        r = self.measure({"LANVELA_SPEEDTEST_URL": "http://127.0.0.1:%d" % port})
        self.assertEqual(r, {"ok": False, "err": SPEED_FAILED})

    def test_the_proxy_of_the_environment_carries_the_requests(self):
        proxy = SpeedService()
        try:
            # The service's name is never looked up: the proxy gets it all.
            r = self.measure({"LANVELA_SPEEDTEST_URL": "http://speed.invalid",
                              "http_proxy": proxy.url, "no_proxy": ""})
        finally:
            proxy.close()
        self.assertTrue(r["ok"], r)
        self.assertEqual([q["target"] for q in proxy.requests], [
            "http://speed.invalid/__down?bytes=1000",
            "http://speed.invalid/__down?bytes=25000000",
            "http://speed.invalid/__up"])


if __name__ == "__main__":
    unittest.main()
