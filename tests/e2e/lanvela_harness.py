"""Starts the real lanvela executable for a test and talks to it over HTTP.

Each App gets its own temporary HOME and XDG_CONFIG_HOME, settings that
point only at loopback, and a BROWSER script that records the address the
program opens, which is how the test learns the port.
"""
import hashlib
import http.client
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.environ.get("LANVELA_EXE", os.path.join(REPO, "build-test", "lanvela"))
PASSWD_EXE = os.environ.get(
    "LANVELA_PASSWD_EXE", os.path.join(REPO, "build-test", "lanvela-passwd"))

JSON = "application/json; charset=utf-8"

SALT = "Abcdefghij0123456789"
PASSWORD = "현장 점검 2026!"
DIGEST = hashlib.sha256((SALT + PASSWORD).encode()).hexdigest()


class App:
    def __init__(self, env=None, wrap=None):
        self.dir = tempfile.mkdtemp(prefix="lanvela-e2e-")
        self.url_file = os.path.join(self.dir, "browser-url")
        recorder = os.path.join(self.dir, "browser.sh")
        with open(recorder, "w") as f:
            f.write('#!/bin/sh\nfor a; do last="$a"; done\n'
                    'printf "%%s\\n" "$last" >> "%s"\n' % self.url_file)
        os.chmod(recorder, 0o755)
        # Proxies of the invoking shell would carry requests off loopback.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.lower().endswith("_proxy")}
        self.env.update({
            "HOME": os.path.join(self.dir, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "BROWSER": recorder,
            "LANVELA_PW_SALT": SALT,
            "LANVELA_PW_DIGEST": DIGEST,
            "LANVELA_ROUTE_PROBE": "127.0.0.1",
            "LANVELA_PUBLIC_IP_URL": "http://127.0.0.1:9/",
            "LANVELA_SPEEDTEST_URL": "http://127.0.0.1:9",
        })
        os.makedirs(self.env["HOME"])
        self.env.pop("DISPLAY", None)
        if env:
            self.env.update(env)
        cmd = (wrap or []) + [EXE]
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.port = None
        self.base = None

    def wait_url(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.url_file):
                with open(self.url_file) as f:
                    line = f.readline().strip()
                if line:
                    self.base = line
                    self.port = int(line.rsplit(":", 1)[1].strip("/"))
                    return line
            if self.proc.poll() is not None:
                raise AssertionError("lanvela exited early with %s: %s" % (
                    self.proc.returncode, self.proc.stderr.read().decode()))
            time.sleep(0.05)
        raise AssertionError("lanvela opened no browser within %ss" % timeout)

    def browser_calls(self):
        if not os.path.exists(self.url_file):
            return []
        with open(self.url_file) as f:
            return [l.strip() for l in f if l.strip()]

    def request(self, method, path, body=None, headers=None, host=None):
        """One request on a fresh connection; returns (status, headers, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            hdrs = {"Host": host or "127.0.0.1:%d" % self.port}
            if isinstance(body, str):
                body = body.encode()
            if body is not None:
                hdrs["Content-Type"] = "application/x-www-form-urlencoded"
            hdrs.update(headers or {})
            conn.putrequest(method, path, skip_host=True,
                            skip_accept_encoding=True)
            for k, v in hdrs.items():
                conn.putheader(k, v)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, data
        finally:
            conn.close()

    def login(self):
        status, _, body = self.request(
            "POST", "/login", "pw=" + urllib.parse.quote(PASSWORD))
        assert status == 200, status
        return json.loads(body)["token"]

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for s in (self.proc.stdout, self.proc.stderr):
            if s:
                s.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Session:
    """One running program, signed in and kept alive by heartbeats. env is
    passed to App; without desktop the HOME has no Desktop folder."""

    def __init__(self, env=None, desktop=True):
        self.app = App(env=env)
        if desktop:
            os.makedirs(self.desktop)
        self.app.wait_url()
        self.token = self.app.login()
        self.stop = threading.Event()

        def beat():
            while not self.stop.wait(3):
                try:
                    self.app.request("POST", "/ping")
                except OSError:
                    pass
        threading.Thread(target=beat, daemon=True).start()

    @property
    def home(self):
        return self.app.env["HOME"]

    @property
    def desktop(self):
        return os.path.join(self.home, "Desktop")

    @property
    def ledger(self):
        return os.path.join(self.app.env["XDG_CONFIG_HOME"], "Lanvela",
                            "거래처대장_전체.csv")

    def scan(self, site):
        """Runs a survey of 127.0.0.0/24 and returns its done object."""
        conn = http.client.HTTPConnection("127.0.0.1", self.app.port, timeout=120)
        try:
            conn.request("GET", "/scan?site=%s&net=127.0.0&t=%s" % (
                urllib.parse.quote(site), self.token))
            resp = conn.getresponse()
            event = None
            while True:
                line = resp.fp.readline()
                if not line:
                    raise AssertionError("the scan ended without a done event")
                line = line.decode().rstrip("\n")
                if line.startswith("event: "):
                    event = line[len("event: "):]
                elif line.startswith("data: ") and event == "done":
                    return json.loads(line[len("data: "):])
        finally:
            conn.close()

    def post(self, path, token=True):
        return self.app.request(
            "POST", path + ("?t=" + self.token if token else ""))

    def save(self):
        status, headers, body = self.post("/save")
        assert status == 200, status
        assert headers["content-type"] == JSON, headers
        return body

    def close(self):
        self.stop.set()
        self.app.close()
