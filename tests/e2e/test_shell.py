"""The executable's shell over real HTTP: routes, sign-in, refusals,
lifecycle and start-up failure."""
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from lanvela_harness import (App, DIGEST, EXE, PASSWD_EXE, PASSWORD, REPO, SALT,
                             WINE, WINE_EXE, WINE_LOADER, WinePrefix, build_version)

GUARDED = ["/about", "/scan", "/save", "/open", "/openledger", "/pingrun", "/live",
           "/speedtest", "/savemon"]
UNAUTHORIZED = b'{"ok":false,"err":"unauthorized"}\n'
TEXT = "text/plain; charset=utf-8"
HTML = "text/html; charset=utf-8"


def page(name):
    # The joined document the build embeds, in the build folder's web/.
    exe = WINE_EXE if WINE else EXE
    with open(os.path.join(os.path.dirname(exe), "web", name), "rb") as f:
        return f.read()


class Routes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.app.wait_url()
        # Keep it alive for the whole class.
        cls.stop = threading.Event()

        def beat():
            while not cls.stop.wait(3):
                cls.app.request("POST", "/ping")
        cls.beater = threading.Thread(target=beat, daemon=True)
        cls.beater.start()

    @classmethod
    def tearDownClass(cls):
        cls.stop.set()
        cls.app.close()

    def test_browser_opened_once_on_the_page_address(self):
        self.assertRegex(self.app.base, r"^http://127\.0\.0\.1:\d+/$")
        self.assertEqual(self.app.browser_calls(), [self.app.base])

    def test_pages_are_served_byte_for_byte(self):
        for path, doc in [("/", "main.html"), ("/?x=1", "main.html"),
                          ("/pingpage", "ping.html"),
                          ("/pingpage?base=192.168.0&t=x", "ping.html"),
                          ("/livepage", "live.html"),
                          ("/livepage?t=x&site=a&mode=watch", "live.html"),
                          ("/help", "help.html")]:
            for method in ("GET", "POST"):
                status, hdrs, body = self.app.request(method, path)
                self.assertEqual(status, 200, path)
                self.assertEqual(hdrs["content-type"], HTML, path)
                self.assertEqual(body, page(doc), path)

    def test_unknown_paths_are_404_plain_text(self):
        for path in ["/index.html", "/favicon.ico", "/scan/", "/login/",
                     "//", "/Scan", "/ping/x"]:
            status, hdrs, body = self.app.request("GET", path)
            self.assertEqual((status, body), (404, b"404 page not found\n"), path)
            self.assertEqual(hdrs["content-type"], TEXT)
            self.assertEqual(hdrs["x-content-type-options"], "nosniff")

    def test_heartbeat_answers_ok_for_any_method(self):
        for method in ("POST", "GET", "PUT", "PATCH", "DELETE", "OPTIONS"):
            status, hdrs, body = self.app.request(method, "/ping")
            self.assertEqual((status, body), (200, b"ok"), method)
            self.assertEqual(hdrs["content-type"], TEXT)
        status, _, body = self.app.request("HEAD", "/ping")
        self.assertEqual((status, body), (200, b""))

    def test_authstatus(self):
        status, hdrs, body = self.app.request("GET", "/authstatus")
        self.assertEqual((status, body), (200, b'{"set":true}'))
        self.assertEqual(hdrs["content-type"], "application/json")

    def test_about_names_the_build(self):
        version, date = build_version()
        token = self.app.login()
        for method in ("GET", "POST"):
            status, hdrs, body = self.app.request(method, "/about?t=" + token)
            self.assertEqual(status, 200)
            self.assertEqual(hdrs["content-type"], "application/json")
            self.assertEqual(body, json.dumps({"built": date, "ok": True, "version": version},
                                              separators=(",", ":")).encode())

    def test_start_up_line_names_the_version(self):
        # Windows' standard error is in text mode: CR LF. (A double-clicked
        # program has none; Wine hands on the one it was started with.)
        version, date = build_version()
        self.assertEqual(self.app.proc.stderr.readline().decode(),
                         "벨코라 네트워크 조사 버전 %s · 빌드 %s%s" % (
                             version, date, "\r\n" if WINE else "\n"))

    def test_login_by_form_and_by_query(self):
        quoted = urllib.parse.quote(PASSWORD)
        status, hdrs, body = self.app.request("POST", "/login", "pw=" + quoted)
        self.assertEqual(status, 200)
        self.assertEqual(hdrs["content-type"], "application/json")
        m = re.fullmatch(rb'\{"ok":true,"token":"([0-9a-f]{32})"\}', body)
        self.assertIsNotNone(m, body)
        token = m.group(1)
        # The same token for every sign-in, by GET query as well.
        _, _, body2 = self.app.request("GET", "/login?pw=" + quoted)
        self.assertEqual(body2, body)
        for bad in ["pw=", "pw=" + quoted + "x", "", "pw=" + quoted[:-3],
                    "pw=%20" + quoted, "PW=" + quoted]:
            status, _, body = self.app.request("POST", "/login", bad)
            self.assertEqual((status, body),
                             (200, b'{"err":"bad password","ok":false}'), bad)
        self.assertNotIn(token, body)

    def test_guarded_routes_refuse_without_the_token(self):
        token = self.app.login()
        wrong = "0" * 32
        for path in GUARDED:
            for target in [path, path + "?t=", path + "?t=" + wrong,
                           path + "?t=" + token.upper(), path + "?t=" + token[:-1]]:
                status, hdrs, body = self.app.request("GET", target)
                self.assertEqual((status, body), (401, UNAUTHORIZED), target)
                self.assertEqual(hdrs["content-type"], TEXT)
                self.assertEqual(hdrs["x-content-type-options"], "nosniff")
            # The token from a form body counts when the query has none.
            status, _, _ = self.app.request("POST", path + "?t=", "t=" + token)
            self.assertNotEqual(status, 401, path)
            status, _, _ = self.app.request("GET", path + "?t=" + token)
            self.assertNotEqual(status, 401, path)

    def test_other_sites_are_refused(self):
        port = self.app.port
        cases = [
            ({}, "evil.example:%d" % port),
            ({}, "127.0.0.1:%d" % (port + 1)),
            ({"Origin": "http://evil.example"}, None),
            ({"Origin": "null"}, None),
            ({"Sec-Fetch-Site": "cross-site"}, None),
        ]
        for headers, host in cases:
            for path in ["/", "/login", "/ping", "/alive", "/scan", "/quit"]:
                status, hdrs, body = self.app.request(
                    "POST", path, "pw=x", headers=headers, host=host)
                self.assertEqual((status, body), (403, b"403 forbidden\n"),
                                 (path, headers, host))
                self.assertEqual(hdrs["content-type"], TEXT)
        # Still running: the refused quit did nothing.
        self.assertIsNone(self.app.proc.poll())
        # Own origin and localhost are fine.
        own = {"Origin": "http://127.0.0.1:%d" % port,
               "Sec-Fetch-Site": "same-origin"}
        self.assertEqual(self.app.request("POST", "/ping", headers=own)[0], 200)
        self.assertEqual(self.app.request(
            "GET", "/authstatus", host="localhost:%d" % port)[0], 200)

    def test_many_open_connections_do_not_block_others(self):
        # More idle keep-alive connections than a fixed pool would serve.
        idle = []
        try:
            for _ in range(40):
                s = socket.create_connection(("127.0.0.1", self.app.port))
                s.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                          % self.app.port)
                idle.append(s)
            for s in idle:
                s.settimeout(10)
                got = b""
                while not got.endswith(b"\r\n\r\nok"):
                    chunk = s.recv(4096)
                    self.assertTrue(chunk, got)
                    got += chunk
            status, _, body = self.app.request("GET", "/authstatus")
            self.assertEqual((status, body), (200, b'{"set":true}'))
        finally:
            for s in idle:
                s.close()


class Lifecycle(unittest.TestCase):
    def test_quit_answers_bye_and_exits_zero(self):
        """A plain quit ends the process whatever follows: a page request,
        an open stream."""
        app = App()
        try:
            app.wait_url()
            held = app.stream("/alive")
            status, hdrs, body = app.request("POST", "/quit")
            self.assertEqual((status, body), (200, b"bye"))
            self.assertEqual(hdrs["content-type"], TEXT)
            try:
                app.request("GET", "/")
            except OSError:
                pass  # already gone
            self.assertEqual(app.wait_exit(5), 0)
            held.close()
        finally:
            app.close()

    def test_an_unload_quit_waits_for_the_page_to_come_back(self):
        """The beacon of an unloading page: a page request within the grace
        (a reload) keeps the process; alone, it ends it after the grace."""
        reloaded, closed = App(), App()
        try:
            for app in (reloaded, closed):
                app.wait_url()
                app.request("GET", "/")
            sent = time.monotonic()
            for app in (reloaded, closed):
                status, hdrs, body = app.request("POST", "/quit?reason=unload")
                self.assertEqual((status, body), (200, b"bye"))
                self.assertEqual(hdrs["content-type"], TEXT)
            time.sleep(0.5)
            self.assertEqual(reloaded.request("GET", "/")[0], 200)
            self.assertEqual(closed.wait_exit(15), 0)
            # The grace, not the 200 ms of a plain quit.
            self.assertGreater(time.monotonic() - sent, 1.5)
            time.sleep(max(0, sent + 4 - time.monotonic()))
            self.assertIsNone(reloaded.proc.poll())
            self.assertEqual(reloaded.request("POST", "/quit")[2], b"bye")
            self.assertEqual(reloaded.wait_exit(5), 0)
        finally:
            reloaded.close()
            closed.close()

    def test_idle_exit_heartbeat_stream_and_start(self):
        """After one request, only 404, 401 and 403 answers: exits 20 to
        24 s later. Still alive well past that: with heartbeats, with no
        request at all (a browser starting cold), and with the page's
        stream open and nothing else, until 20 to 24 s after it closes."""
        idle, alive, cold, held = App(), App(), App(), App()
        try:
            for app in (idle, alive, cold, held):
                app.wait_url()
            stream = held.stream("/alive")
            opened = time.monotonic()
            self.assertEqual(stream.status, 200)
            self.assertEqual(stream.getheader("Content-Type"), "text/event-stream")
            self.assertEqual(stream.getheader("Cache-Control"), "no-cache")
            idle.request("GET", "/authstatus")
            touched = time.monotonic()
            stop = threading.Event()

            def noise():
                while not stop.wait(2):
                    if idle.proc.poll() is None:
                        try:
                            idle.request("GET", "/favicon.ico")
                            idle.request("GET", "/scan")
                            idle.request("GET", "/quit", host="evil.example")
                            idle.request("GET", "/alive", host="evil.example")
                            idle.request("POST", "/ping",
                                         headers={"User-Agent": "Lanvela/1.0"})
                        except OSError:
                            pass
                    alive.request("POST", "/ping")
            t = threading.Thread(target=noise, daemon=True)
            t.start()
            code = idle.wait_exit(40)
            now = time.monotonic()
            self.assertEqual(code, 0)
            self.assertGreater(now - touched, 20)
            self.assertLess(now - touched, 26)
            # Beyond the first check after 20 s since the stream opened,
            # and a comment line came meanwhile.
            time.sleep(max(0, opened + 25 - time.monotonic()))
            self.assertIsNone(held.proc.poll())
            self.assertIn(b": alive\n", stream.read_some(5))
            stream.close()
            closed = time.monotonic()
            while time.monotonic() - alive.started < 33:
                time.sleep(0.5)
            stop.set()
            t.join()
            self.assertIsNone(alive.proc.poll())
            self.assertEqual(alive.request("POST", "/quit")[2], b"bye")
            self.assertEqual(alive.wait_exit(5), 0)
            self.assertIsNone(cold.proc.poll())
            code = held.wait_exit(40)
            now = time.monotonic()
            self.assertEqual(code, 0)
            self.assertGreater(now - closed, 20)
            self.assertLess(now - closed, 26)
        finally:
            for app in (idle, alive, cold, held):
                app.close()

    @unittest.skipUnless(shutil.which("unshare"), "needs unshare")
    def test_listener_failure_shows_the_message_and_opens_no_browser(self):
        # In a network namespace of its own whose every ephemeral port is
        # taken (by sockets the program inherits), listening on
        # 127.0.0.1:0 fails.
        occupy = (
            "import os, socket, sys\n"
            "held = []\n"
            "for p in (40000, 40001):\n"
            "    s = socket.socket(); s.bind(('127.0.0.1', p)); s.listen()\n"
            "    s.set_inheritable(True)\n"
            "    held.append(s)\n"
            "os.execv(sys.argv[1], sys.argv[1:])\n")
        app = App(wrap=["unshare", "--net", "sh", "-c",
                        'sysctl -qw net.ipv4.ip_local_port_range="40000 40001"'
                        ' && exec python3 -c "$0" "$@"', occupy])
        try:
            code = app.wait_exit(15)
            err = app.proc.stderr.read().decode()
            self.assertEqual(code, 0, err)
            # The Windows build shows the message in a message box, which
            # Wine without a display shows nowhere.
            if not WINE:
                self.assertIn("벨코라 네트워크 조사: 로컬 서버를 시작하지 못했습니다: "
                              "Address already in use", err)
            self.assertEqual(app.browser_calls(), [])
        finally:
            app.close()


class NoPassword(unittest.TestCase):
    def test_every_password_is_refused_without_a_digest(self):
        app = App(env={"LANVELA_PW_DIGEST": ""})
        try:
            app.wait_url()
            for body in ["pw=", "pw=" + urllib.parse.quote(PASSWORD)]:
                status, _, reply = app.request("POST", "/login", body)
                self.assertEqual(
                    (status, reply),
                    (200, b'{"err":"no password compiled","ok":false}'))
            app.request("POST", "/quit")
            self.assertEqual(app.wait_exit(5), 0)
        finally:
            app.close()


class PasswdTool(unittest.TestCase):
    def run_passwd(self, text):
        if not WINE:
            return subprocess.run([PASSWD_EXE], input=text.encode(),
                                  capture_output=True, timeout=10)
        # lanvela-passwd.exe from the same build, in a Wine prefix of its own.
        folder = tempfile.mkdtemp(prefix="lanvela-passwd-")
        prefix = WinePrefix(folder)
        try:
            exe = os.path.join(os.path.dirname(WINE_EXE), "lanvela-passwd.exe")
            return subprocess.run([WINE_LOADER, exe], input=text.encode(), env=prefix.env,
                                  capture_output=True, timeout=60)
        finally:
            prefix.close()
            shutil.rmtree(folder, ignore_errors=True)

    def test_prints_a_fresh_salt_and_its_digest_that_signs_in(self):
        out = self.run_passwd("새 비번 1\n새 비번 1\n")
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = out.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        salt = re.fullmatch(r"LANVELA_PW_SALT=([A-Za-z0-9]{20})", lines[0]).group(1)
        digest = re.fullmatch(r"LANVELA_PW_DIGEST=([0-9a-f]{64})", lines[1]).group(1)
        self.assertEqual(digest, hashlib.sha256(("%s새 비번 1" % salt).encode()).hexdigest())
        self.assertNotIn("새 비번", out.stdout.decode())
        # A second run makes another salt.
        again = self.run_passwd("새 비번 1\n")
        self.assertEqual(again.returncode, 0)
        self.assertNotIn(salt, again.stdout.decode())

        app = App(env={"LANVELA_PW_SALT": salt, "LANVELA_PW_DIGEST": digest})
        try:
            app.wait_url()
            _, _, body = app.request(
                "POST", "/login", "pw=" + urllib.parse.quote("새 비번 1"))
            self.assertTrue(json.loads(body)["ok"])
            app.request("POST", "/quit")
        finally:
            app.close()

    def test_refuses_empty_and_mismatched_passwords(self):
        for text in ["\n", "one\ntwo\n", ""]:
            out = self.run_passwd(text)
            self.assertEqual(out.returncode, 1, text)
            self.assertEqual(out.stdout, b"", text)


if __name__ == "__main__":
    unittest.main()
