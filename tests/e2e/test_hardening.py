"""The executable's server under misuse: bodies over the limit, the tool's
own probe, password guessing and connections that send no header."""
import contextlib
import http.client
import json
import os
import socket
import threading
import time
import unittest
import urllib.parse

from lanvela_harness import App, PASSWORD, Session

MiB = 1 << 20
FORM_LIMIT = 4096
SUMMARY_LIMIT = MiB
BAD = b'{"err":"bad password","ok":false}'


def vm_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


def send_large(port, path, size, chunked):
    """POSTs size bytes to path in 1 MiB pieces. The server may stop reading
    and close while this still sends; returns the status line if a reply
    arrived."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    with contextlib.closing(s):
        head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n" % (path, port))
        head += ("Transfer-Encoding: chunked\r\n\r\n" if chunked
                 else "Content-Length: %d\r\n\r\n" % size)
        piece = b"pw=" + b"a" * (MiB - 3)
        try:
            s.sendall(head.encode())
            for _ in range(size // MiB):
                s.sendall(b"%x\r\n%s\r\n" % (MiB, piece) if chunked else piece)
            if chunked:
                s.sendall(b"0\r\n\r\n")
            return s.recv(64).split(b"\r\n")[0]
        except OSError:
            return None


class BodyLimits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.s.app.port, timeout=30)

    def test_a_large_body_does_not_raise_memory(self):
        app = self.s.app
        before = vm_kib(app.proc.pid, "VmHWM")
        size = 256 * MiB
        for path, chunked in [("/", False), ("/login", True),
                              ("/savemon?t=" + self.s.token, False),
                              ("/nowhere", True)]:
            status = send_large(app.port, path, size, chunked)
            grown = vm_kib(app.proc.pid, "VmHWM") - before
            self.assertLess(grown, 64 * 1024, "%s: peak grew by %d KiB" % (path, grown))
            # Answered, or cut off while still sending.
            self.assertIn(status, (None, b"HTTP/1.1 200 OK", b"HTTP/1.1 404 Not Found"), path)
        status, _, body = app.request("GET", "/authstatus")
        self.assertEqual((status, body), (200, b'{"set":true}'))

    def test_a_body_at_the_limit_reaches_the_handler(self):
        """The token at the very end of a form body: at the limit it is
        read, one byte more and its last digit is cut off."""
        tail = "&t=" + self.s.token
        with contextlib.closing(self.connection()) as conn:
            for size, want, closes in [(FORM_LIMIT, 200, False),
                                       (FORM_LIMIT + 1, 401, True)]:
                body = "pad=" + "x" * (size - 4 - len(tail)) + tail
                self.assertEqual(len(body), size)
                conn.request("POST", "/live", body=body, headers={
                    "Content-Type": "application/x-www-form-urlencoded"})
                resp = conn.getresponse()
                resp.read()
                self.assertEqual(resp.status, want, size)
                self.assertEqual(resp.getheader("Connection") == "close", closes, size)

    def test_a_summary_at_the_limit_is_kept_whole(self):
        text = ("가나다\r\n" * (SUMMARY_LIMIT // 11 + 1)).encode()[:SUMMARY_LIMIT]
        with contextlib.closing(self.connection()) as conn:
            conn.request("POST", "/savemon?site=%s&t=%s" % (
                urllib.parse.quote("한도"), self.s.token), body=text,
                headers={"Content-Type": "text/plain; charset=utf-8"})
            resp = conn.getresponse()
            reply = json.loads(resp.read())
            self.assertEqual(resp.status, 200)
            self.assertIsNone(resp.getheader("Connection"))
            sock = conn.sock
            conn.request("GET", "/authstatus")
            self.assertEqual(conn.getresponse().read(), b'{"set":true}')
            self.assertIs(conn.sock, sock, "the same connection serves the next request")
        with open(self.s.app.host_path(reply["path"]), "rb") as f:
            self.assertEqual(f.read(), b"\xef\xbb\xbf" + text)


class ProbeAgent(unittest.TestCase):
    REFUSED = ["Lanvela/1.0", "Lanvela/1.0 (title probe)", "Lanvela/1.0 libcurl/7.88.1"]
    SERVED = ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0",
              "Lanvela/1.0.1", "Lanvela/2.0", "Mozilla/5.0 Lanvela/1.0", "curl/7.88.1"]

    def test_the_probe_is_refused_and_others_served(self):
        s = Session()
        try:
            for agent in self.REFUSED:
                for method, path, body in [
                        ("GET", "/", None), ("GET", "/quit", None),
                        ("POST", "/quit", None),
                        ("POST", "/login", "pw=" + urllib.parse.quote(PASSWORD)),
                        ("GET", "/scan?net=127.0.0&t=" + s.token, None)]:
                    status, hdrs, reply = s.app.request(
                        method, path, body, headers={"User-Agent": agent})
                    self.assertEqual((status, reply), (403, b"403 forbidden\n"),
                                     (agent, path))
                    self.assertEqual(hdrs["connection"], "close")
            time.sleep(0.5)
            self.assertIsNone(s.app.proc.poll(), "a refused quit ends nothing")
            for agent in self.SERVED:
                status, _, reply = s.app.request(
                    "GET", "/authstatus", headers={"User-Agent": agent})
                self.assertEqual((status, reply), (200, b'{"set":true}'), agent)
        finally:
            s.close()


class LoginBrake(unittest.TestCase):
    def test_failures_beyond_five_are_spaced_process_wide(self):
        app = App()
        try:
            app.wait_url()
            guess = "pw=" + urllib.parse.quote(PASSWORD + "?")

            def login(conn, body):
                conn.request("POST", "/login", body=body, headers={
                    "Content-Type": "application/x-www-form-urlencoded"})
                reply = conn.getresponse().read()
                return time.monotonic(), reply

            def spaced(times):
                times = sorted(times)
                return [round(b - a, 3) for a, b in zip(times, times[1:])]

            conn = http.client.HTTPConnection("127.0.0.1", app.port, timeout=60)
            free = [login(conn, guess) for _ in range(5)]
            self.assertEqual([r for _, r in free], [BAD] * 5)

            # Three connections guessing at once gain nothing.
            answered, lock = [], threading.Lock()

            def guesser():
                c = http.client.HTTPConnection("127.0.0.1", app.port, timeout=60)
                for _ in range(2):
                    at, reply = login(c, guess)
                    with lock:
                        answered.append((at, reply))
                c.close()
            threads = [threading.Thread(target=guesser) for _ in range(3)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual([r for _, r in answered], [BAD] * 6)
            gaps = spaced([free[-1][0]] + [at for at, _ in answered])
            self.assertTrue(all(g >= 0.8 for g in gaps), gaps)

            # The right password still signs in, and resets the count.
            _, reply = login(conn, "pw=" + urllib.parse.quote(PASSWORD))
            self.assertTrue(json.loads(reply)["ok"])
            again = [login(conn, guess) for _ in range(6)]
            self.assertEqual([r for _, r in again], [BAD] * 6)
            gaps = spaced([at for at, _ in again])
            self.assertLess(sum(gaps[:4]), 2, gaps)
            self.assertGreaterEqual(gaps[4], 0.8, gaps)
            conn.close()
        finally:
            app.close()


class HeaderDeadline(unittest.TestCase):
    def test_a_connection_without_a_header_in_30_seconds_is_closed(self):
        s = Session()
        try:
            port = s.app.port

            def closed_after(sock, started, drip=None):
                """Seconds from started until the server ends sock."""
                sock.settimeout(1)
                while time.monotonic() - started < 60:
                    try:
                        if not sock.recv(4096):
                            break
                    except socket.timeout:
                        if drip:
                            with contextlib.suppress(OSError):
                                sock.sendall(drip)
                    except OSError:
                        break
                return time.monotonic() - started

            results = {}

            def watch(name, prepare, drip=None):
                sock = socket.create_connection(("127.0.0.1", port))
                started = prepare(sock)
                results[name] = closed_after(sock, started, drip)
                sock.close()

            def silent(sock):
                return time.monotonic()

            def dripping(sock):
                sock.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % port)
                return time.monotonic()

            def kept_alive(sock):
                sock.sendall(b"GET /authstatus HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
                got = b""
                while not got.endswith(b'{"set":true}'):
                    got += sock.recv(4096)
                return time.monotonic()

            threads = [threading.Thread(target=watch, args=a) for a in [
                ("silent", silent), ("dripping", dripping, b"x"),
                ("kept alive", kept_alive)]]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for name, seconds in results.items():
                self.assertGreater(seconds, 29, name)
                self.assertLess(seconds, 40, name)
            # Heartbeats on their own connections went on meanwhile.
            self.assertIsNone(s.app.proc.poll())
            self.assertEqual(s.app.request("GET", "/authstatus")[0], 200)
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
