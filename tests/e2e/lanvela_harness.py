"""Starts the real lanvela executable for a test and talks to it over HTTP.

Each App gets its own temporary HOME and XDG_CONFIG_HOME, settings that
point only at loopback, and a BROWSER script that records the address the
program opens, which is how the test learns the port.

With LANVELA_WINE_EXE set to a lanvela.exe, every App runs that program
under Wine instead, in a Korean locale (code page 949), in a Wine prefix of
its own copied from one made per test process. The recorder is then the
prefix's WineBrowser program: the program's `start` of the address reaches
it through winebrowser. Desktop and the application-data folder are the
Wine user's (USERPROFILE\\Desktop, APPDATA), and paths the program answers
with are Windows paths; host_path turns them into this system's.
"""
import atexit
import contextlib
import fcntl
import hashlib
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.environ.get("LANVELA_EXE", os.path.join(REPO, "build-test", "lanvela"))
PASSWD_EXE = os.environ.get(
    "LANVELA_PASSWD_EXE", os.path.join(REPO, "build-test", "lanvela-passwd"))

WINE_EXE = os.environ.get("LANVELA_WINE_EXE")
WINE = bool(WINE_EXE)
WINE_LOADER = "/usr/lib/wine/wine64"
WINE_SERVER = "/usr/lib/wine/wineserver"
# Wine's code page follows the locale: 949, as on a Korean PC.
WINE_LOCALE = "ko_KR.UTF-8"
# Stands in the template's registry for each App's own recorder.
BROWSER_MARK = "/lanvela-e2e-browser-recorder"

JSON = "application/json; charset=utf-8"

SALT = "Abcdefghij0123456789"
PASSWORD = "현장 점검 2026!"
DIGEST = hashlib.sha256((SALT + PASSWORD).encode()).hexdigest()


def build_version(exe=None):
    """The version and build date that the build of exe (by default the
    program under test) wrote beside it, in base/build_version.h."""
    exe = exe or (WINE_EXE if WINE else EXE)
    with open(os.path.join(os.path.dirname(exe), "base", "build_version.h")) as f:
        text = f.read()
    version = re.search(r'^#define LANVELA_VERSION "([^"]*)"$', text, re.M).group(1)
    date = re.search(r'^#define LANVELA_BUILD_DATE "([^"]*)"$', text, re.M).group(1)
    return version, date


def wine_env(prefix, home):
    """The environment for Wine programs in prefix: quiet, Korean, no
    display, no Mono or Gecko installers, nothing added to home's menus."""
    env = {k: v for k, v in os.environ.items()
           if not k.lower().endswith("_proxy") and k != "DISPLAY"}
    env.update({
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=d",
        "HOME": home,
        "LANG": WINE_LOCALE,
        "LC_ALL": WINE_LOCALE,
    })
    return env


def stop_wine(env):
    """Ends every process of the prefix of env, wineserver last."""
    subprocess.run([WINE_SERVER, "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run([WINE_SERVER, "-w"], env=env, timeout=30)


_helpers = {}


def windows_helper(source):
    """A small Windows program of the tests (windows/<source>), built with
    mingw-w64 once per test process; its path."""
    if source not in _helpers:
        folder = tempfile.mkdtemp(prefix="lanvela-helper-")
        atexit.register(shutil.rmtree, folder, True)
        exe = os.path.join(folder, os.path.splitext(source)[0] + ".exe")
        compiler = ("x86_64-w64-mingw32-g++-posix" if source.endswith(".cc")
                    else "x86_64-w64-mingw32-gcc-posix")
        subprocess.run([compiler, "-O2", "-static", "-o", exe,
                        os.path.join(REPO, "tests", "e2e", "windows", source)], check=True)
        _helpers[source] = exe
    return _helpers[source]


class WineTemplate:
    """A Wine prefix made once per test process (LANVELA_WINE_TEMPLATE names
    one made before) with BROWSER_MARK as its WineBrowser program; each App
    gets a copy: files hard-linked, the registry copied, so that nothing an
    App does reaches the template."""

    _made = None

    def __init__(self, folder):
        self.prefix = os.path.join(folder, "prefix")
        with open(os.path.join(folder, "profile")) as f:
            profile, appdata = f.read().split("\n")[:2]
        # Below drive_c, as the program gets them from USERPROFILE and APPDATA.
        self.profile = windows_relative(profile)
        self.appdata = windows_relative(appdata)

    @classmethod
    def get(cls):
        if cls._made is None:
            folder = os.environ.get("LANVELA_WINE_TEMPLATE")
            if not folder:
                folder = tempfile.mkdtemp(prefix="lanvela-wine-")
                atexit.register(shutil.rmtree, folder, True)
                make_template(folder)
            cls._made = WineTemplate(folder)
        return cls._made

    def copy(self, prefix, recorder):
        # Hard links take a hundredth of a second; a copy of the 700 MB
        # takes one, and is the way across file systems.
        if subprocess.run(["cp", "-al", self.prefix, prefix],
                          stderr=subprocess.DEVNULL).returncode != 0:
            shutil.rmtree(prefix, ignore_errors=True)
            subprocess.run(["cp", "-a", self.prefix, prefix], check=True)
        for name in os.listdir(self.prefix):
            if name.endswith(".reg"):
                path = os.path.join(prefix, name)
                with open(path, encoding="utf-8", errors="surrogateescape") as f:
                    text = f.read()
                os.remove(path)  # the link, not the template's file
                with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(text.replace(BROWSER_MARK, recorder))


def windows_relative(path):
    """C:\\users\\x as its parts below drive_c."""
    path = path.strip()
    assert path[:3].upper() == "C:\\", path
    return path[3:].split("\\")


def make_template(folder):
    """A fresh prefix in folder/prefix, and in folder/profile the Wine
    user's USERPROFILE and APPDATA as the program reads them."""
    prefix = os.path.join(folder, "prefix")
    # A HOME that does not exist: Wine links the user's Desktop and the
    # other shell folders to an existing HOME, here it makes folders of
    # the prefix's own.
    env = wine_env(prefix, os.path.join(folder, "no-home"))
    try:
        subprocess.run([WINE_LOADER, "wineboot", "-i"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
        subprocess.run([WINE_LOADER, "reg", "add", "HKCU\\Software\\Wine\\WineBrowser",
                        "/v", "Browsers", "/d", BROWSER_MARK, "/f"], env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        out = subprocess.run([WINE_LOADER, "cmd", "/c", "echo %USERPROFILE%&echo %APPDATA%"],
                             env=env, check=True, capture_output=True, timeout=60)
    finally:
        stop_wine(env)  # also writes the registry out
    lines = out.stdout.decode("cp949").splitlines()
    desktop = os.path.join(prefix, "drive_c", *windows_relative(lines[0]), "Desktop")
    assert os.path.isdir(desktop) and not os.path.islink(desktop), desktop
    with open(os.path.join(folder, "profile"), "w") as f:
        f.write("\n".join(lines[:2]) + "\n")


class WinePrefix:
    """A copy of the template for one program: its environment, the Wine
    user's folders in it, and the conversion between Windows paths and
    this system's. close ends its processes and removes it."""

    def __init__(self, folder, recorder=BROWSER_MARK):
        template = WineTemplate.get()
        self.folder = folder
        self.path = os.path.join(folder, "prefix")
        template.copy(self.path, recorder)
        home = os.path.join(folder, "home")
        os.makedirs(home, exist_ok=True)
        self.env = wine_env(self.path, home)
        self.profile = self.host_path("C:\\" + "\\".join(template.profile))
        self.appdata = self.host_path("C:\\" + "\\".join(template.appdata))

    def host_path(self, path):
        return os.path.join(self.path, "drive_c", *windows_relative(path))

    def program_path(self, path):
        rel = os.path.relpath(path, os.path.join(self.path, "drive_c"))
        assert not rel.startswith(".."), path
        return "C:\\" + rel.replace("/", "\\")

    def close(self):
        stop_wine(self.env)
        shutil.rmtree(self.path, ignore_errors=True)


# The Desktop the Wine user's settings name instead of the profile's, as
# OneDrive's folder backup moves it.
MOVED_DESKTOP = ["OneDrive", "바탕 화면"]
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"


class App:
    def __init__(self, env=None, wrap=None, desktop=None, moved_desktop=False, exe=None,
                 cwd=None):
        """desktop: True makes the Desktop folder before the start, False
        removes it, None leaves HOME as it is (on Linux without one).
        moved_desktop (Wine only): the user's settings name another folder,
        made here, as the Desktop (moved_desktop is then its path).
        exe: another copy of the program to start; cwd: its working folder."""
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
        self.wine = None
        if WINE:
            self.wine = WinePrefix(self.dir, recorder)
            self.env.update(self.wine.env)
            self.home = self.wine.profile
            self.config_dir = self.wine.appdata
        else:
            self.home = self.env["HOME"]
            self.config_dir = self.env["XDG_CONFIG_HOME"]
        if env:
            self.env.update(env)
        if desktop:
            os.makedirs(self.desktop, exist_ok=True)
        elif desktop is False:
            shutil.rmtree(self.desktop, ignore_errors=True)
        self.moved_desktop = None
        if moved_desktop:
            assert WINE, "only Windows names its Desktop in the user's settings"
            self.moved_desktop = os.path.join(self.home, *MOVED_DESKTOP)
            os.makedirs(self.moved_desktop)
            try:
                subprocess.run([WINE_LOADER, "reg", "add", SHELL_FOLDERS, "/v", "Desktop",
                                "/t", "REG_EXPAND_SZ", "/d",
                                "%USERPROFILE%\\" + "\\".join(MOVED_DESKTOP), "/f"],
                               env=self.env, check=True, stdout=subprocess.DEVNULL, timeout=60)
            finally:
                stop_wine(self.env)
        self.exe = exe or (WINE_EXE if WINE else EXE)
        cmd = (wrap or []) + ([WINE_LOADER, self.exe] if WINE else [self.exe])
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        self.port = None
        self.base = None
        self.url_seen = None

    @property
    def desktop(self):
        return os.path.join(self.home, "Desktop")

    def host_path(self, path):
        """A path the program answered with, as this system names it."""
        return self.wine.host_path(path) if self.wine else path

    def program_path(self, path):
        """A path of this system as the program names it."""
        return self.wine.program_path(path) if self.wine else path

    def wait_url(self, timeout=60 if WINE else 15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.url_file):
                with open(self.url_file) as f:
                    line = f.readline().strip()
                if line:
                    self.url_seen = time.monotonic()
                    self.base = line
                    self.port = int(line.rsplit(":", 1)[1].strip("/"))
                    return line
            if self.proc.poll() is not None:
                raise AssertionError("lanvela exited early with %s: %s" % (
                    self.proc.returncode, self.proc.stderr.read().decode()))
            time.sleep(0.05)
        raise AssertionError("lanvela opened no browser within %ss" % timeout)

    def log_lines(self, prefix=""):
        """The lines the program has written to standard error so far (read
        without waiting; Wine's own lines too), those starting with prefix."""
        if not hasattr(self, "_log"):
            self._log = b""
            os.set_blocking(self.proc.stderr.fileno(), False)
        while True:
            try:
                chunk = os.read(self.proc.stderr.fileno(), 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            self._log += chunk
        lines = self._log.decode("utf-8", "replace").splitlines()
        return [l for l in lines if l.startswith(prefix)]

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

    def stream(self, path):
        """A GET whose reply stays open (an event stream); see Stream."""
        return Stream(self.port, path)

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

    @contextlib.contextmanager
    def hold(self, path):
        """Holds the file at path as a spreadsheet program holds the file it
        shows, for the body of the with statement: on Linux a shared fcntl
        lock (as LibreOffice takes), under Wine windows/holdfile.cc in the
        program's prefix, reading and sharing only reading."""
        if not self.wine:
            with open(path, "rb") as f:
                fcntl.lockf(f, fcntl.LOCK_SH)
                yield
            return
        proc = subprocess.Popen([WINE_LOADER, windows_helper("holdfile.cc"),
                                 self.program_path(path)], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            line = proc.stdout.readline()
            assert line == b"held\n", (line, proc.stderr.read() if proc.poll() is not None else b"")
            yield
        finally:
            proc.stdin.close()
            proc.wait(timeout=30)
            proc.stdout.close()
            proc.stderr.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.wine:
            self.wine.close()
        for s in (self.proc.stdout, self.proc.stderr):
            if s:
                s.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Stream:
    """A GET on a connection of its own whose reply is read as it comes:
    the status and header at once, then the raw body bytes (chunk framing
    included). close closes the connection."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                          % (path.encode(), port))
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("the stream closed before its header: %r" % data)
            data += chunk
        head, self.pending = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1])
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()

    def getheader(self, name):
        return self.headers.get(name.lower())

    def read_some(self, timeout):
        """What has come since the last read, waiting up to timeout for the
        first bytes; b"" when nothing comes."""
        got, self.pending = self.pending, b""
        if got:
            return got
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(65536)
        except socket.timeout:
            return b""

    def close(self):
        self.sock.close()


class Session:
    """One running program, signed in and kept alive by heartbeats. env is
    passed to App; without desktop the HOME has no Desktop folder."""

    def __init__(self, env=None, desktop=True, moved_desktop=False, **app):
        self.app = App(env=env, desktop=desktop, moved_desktop=moved_desktop, **app)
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
        return self.app.home

    @property
    def desktop(self):
        return self.app.desktop

    @property
    def ledger(self):
        return os.path.join(self.app.config_dir, "Lanvela", "거래처대장_전체.csv")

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


def serve(env):
    """One App for a test that is not written in Python (the browser test
    under Wine): prints {"url", "home", "config"} as one line once the
    program has opened its page, {"exit": status} once it has ended, and
    ends it and removes its folders when stdin closes. env is passed to
    App; the Desktop folder is made."""
    import sys
    app = App(env=env, desktop=True)
    try:
        app.wait_url()
        print(json.dumps({"url": app.base, "home": app.home,
                          "config": app.config_dir}), flush=True)

        def report():
            print(json.dumps({"exit": app.proc.wait()}), flush=True)
        threading.Thread(target=report, daemon=True).start()
        sys.stdin.read()
    finally:
        app.close()


if __name__ == "__main__":
    import sys
    # lanvela_harness.py serve [<environment as a JSON object>]: see serve.
    if sys.argv[1:2] == ["serve"]:
        serve(json.loads(sys.argv[2]) if len(sys.argv) > 2 else None)
        sys.exit(0)
    # lanvela_harness.py template <folder>: makes in folder the Wine prefix
    # that LANVELA_WINE_TEMPLATE then names for several test processes.
    assert sys.argv[1:2] == ["template"] and len(sys.argv) == 3, sys.argv
    shutil.rmtree(sys.argv[2], ignore_errors=True)
    os.makedirs(sys.argv[2])
    make_template(sys.argv[2])
