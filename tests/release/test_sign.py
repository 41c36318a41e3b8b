"""Authenticode signing of the Windows programs (scripts/sign-windows.sh)
with a throwaway CA made here: a PKCS#12 file, a SoftHSM token, a local
RFC 3161 time-stamp server; every failure named, nothing left behind; the
signed lanvela.exe still runs under Wine.

Needs LANVELA_WINE_EXE (lanvela.exe of a Windows build, lanvela-passwd.exe
beside it); the Wine run needs scripts/netns-run.sh around it."""
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from lanvela_harness import App, REPO, WINE, WINE_EXE, windows_helper  # noqa: E402
import pki  # noqa: E402

SIGN = os.path.join(REPO, "scripts", "sign-windows.sh")
PASSWORD = "서명 암호 #1 '$x'"
PIN = "246810"
UNSIGNED = ("sign-windows: unsigned: no key configured "
            "(LANVELA_SIGN_PKCS12 or LANVELA_SIGN_PKCS11_MODULE signs)\n")


def build_epoch(exe):
    with open(os.path.join(os.path.dirname(exe), "base", "build_version.h")) as f:
        return re.search(r"^#define LANVELA_BUILD_EPOCH (\d+)$", f.read(), re.M).group(1)


def verify(path, *extra):
    return subprocess.run(["osslsigncode", "verify", "-in", path, *extra],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def refused_url():
    """An address on 127.0.0.1 where nothing listens."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return "http://127.0.0.1:%d/" % port


class BrokenTimeStamps:
    """A time-stamp server that answers every request with an error."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.send_error(503)

            def log_message(self, *args):
                pass
        class Server(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                pass  # the client hangs up on the error; nothing to report

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/tsa" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@unittest.skipUnless(WINE, "needs a Windows build (LANVELA_WINE_EXE)")
class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lanvela-sign-")
        cls.pki = pki.Pki(os.path.join(cls.dir, "pki"), PASSWORD)
        cls.token = pki.Token(cls.pki, PIN)
        cls.programs = [WINE_EXE, os.path.join(os.path.dirname(WINE_EXE), "lanvela-passwd.exe")]
        cls.epoch = build_epoch(WINE_EXE)
        # Every command line of osslsigncode and openssl, recorded on the
        # way to the real programs.
        cls.shims = os.path.join(cls.dir, "shims")
        cls.argv_log = os.path.join(cls.dir, "argv.log")
        os.makedirs(cls.shims)
        for tool in ("osslsigncode", "openssl"):
            shim = os.path.join(cls.shims, tool)
            with open(shim, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$0 $*" >> "%s"\nexec /usr/bin/%s "$@"\n'
                        % (cls.argv_log, tool))
            os.chmod(shim, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def out_dir(self):
        return tempfile.mkdtemp(prefix="out-", dir=self.dir)

    def sign(self, out, env=None, programs=None, time=True):
        full = {k: v for k, v in os.environ.items() if not k.startswith("LANVELA_SIGN_")}
        full.update(self.token.env)
        full["PATH"] = self.shims + os.pathsep + full["PATH"]
        full.update(env or {})
        args = [SIGN] + (["--time", self.epoch] if time else []) + [out]
        return subprocess.run(args + (programs or self.programs), env=full,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=300)

    def pkcs12(self, **more):
        return dict({"LANVELA_SIGN_PKCS12": self.pki.pkcs12, "LANVELA_SIGN_PASSWORD": PASSWORD},
                    **more)

    def pkcs11(self, **more):
        return dict({"LANVELA_SIGN_PKCS11_MODULE": pki.SOFTHSM_MODULE,
                     "LANVELA_SIGN_KEY_ID": self.token.key_id,
                     "LANVELA_SIGN_CERT": self.pki.chain,
                     "LANVELA_SIGN_PASSWORD_FILE": self.token.pin_file}, **more)

    def assertSignedByUs(self, path, *extra):
        v = verify(path, "-CAfile", self.pki.ca, *extra)
        self.assertEqual(v.returncode, 0, v.stdout)
        self.assertIn("Signature verification: ok", v.stdout)
        self.assertIn("Subject: /CN=Velkora Test Code Signing", v.stdout)
        self.assertTrue(v.stdout.rstrip().endswith("Succeeded"), v.stdout)
        return v.stdout

    def test_pkcs12_signs_both_and_a_changed_byte_fails_verification(self):
        out = self.out_dir()
        r = self.sign(out, self.pkcs12())
        self.assertEqual(r.returncode, 0, r.stderr)
        names = " ".join(os.path.join(out, os.path.basename(p)) for p in self.programs)
        self.assertEqual(r.stderr, "sign-windows: signed (without a time stamp): %s\n" % names)
        self.assertEqual(sorted(os.listdir(out)), ["lanvela-passwd.exe", "lanvela.exe"])
        for p in self.programs:
            signed = os.path.join(out, os.path.basename(p))
            self.assertIn("Timestamp is not available", self.assertSignedByUs(signed))
            with open(p, "rb") as f, open(signed, "rb") as g:
                built, image = f.read(), g.read()
            # The build's bytes, the signature appended.
            self.assertGreater(len(image), len(built))
            # One byte of the program changed: the digest no longer matches.
            changed = bytearray(image)
            changed[len(built) // 2] ^= 0x01
            tampered = os.path.join(self.dir, "tampered.exe")
            with open(tampered, "wb") as f:
                f.write(changed)
            v = verify(tampered, "-CAfile", self.pki.ca)
            self.assertNotEqual(v.returncode, 0, v.stdout)
            self.assertIn("MISMATCH", v.stdout.upper())
        # Verified against another CA, the chain does not hold.
        v = verify(os.path.join(out, "lanvela.exe"), "-CAfile", self.pki.tsa)
        self.assertNotEqual(v.returncode, 0, v.stdout)

    def test_the_password_is_on_no_command_line(self):
        open(self.argv_log, "w").close()
        for env in (self.pkcs12(), self.pkcs12(LANVELA_SIGN_PASSWORD="wrong one"),
                    self.pkcs11(LANVELA_SIGN_PASSWORD_FILE="",
                                LANVELA_SIGN_PASSWORD=PIN)):
            self.sign(self.out_dir(), env)
        with open(self.argv_log) as f:
            lines = f.read()
        self.assertIn("osslsigncode sign", lines)
        self.assertIn("-readpass", lines)
        for secret in (PASSWORD, "wrong one", PIN):
            self.assertNotIn(secret, lines)

    def test_same_program_and_key_give_the_same_bytes(self):
        first, second = self.out_dir(), self.out_dir()
        self.assertEqual(self.sign(first, self.pkcs12()).returncode, 0)
        env = self.pkcs12(LANVELA_SIGN_PASSWORD_FILE=self.pki.password_file)
        del env["LANVELA_SIGN_PASSWORD"]
        self.assertEqual(self.sign(second, env).returncode, 0)
        for name in os.listdir(first):
            with open(os.path.join(first, name), "rb") as f, \
                    open(os.path.join(second, name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)

    def test_time_stamped_by_an_rfc3161_server(self):
        server = pki.TimeStampServer(self.pki)
        try:
            out = self.out_dir()
            r = self.sign(out, self.pkcs12(LANVELA_SIGN_TIMESTAMP_URL=server.url))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("signed (time-stamped by %s)" % server.url, r.stderr)
            self.assertEqual(server.requests, 2)
            for p in self.programs:
                text = self.assertSignedByUs(os.path.join(out, os.path.basename(p)),
                                             "-TSA-CAfile", self.pki.ca)
                self.assertIn("Timestamp Server Signature verification: ok", text)
                self.assertIn("Subject: /CN=Lanvela Test Time Stamps", text)
        finally:
            server.close()

    def test_pkcs11_token_signs_both(self):
        out = self.out_dir()
        r = self.sign(out, self.pkcs11())
        self.assertEqual(r.returncode, 0, r.stderr)
        for p in self.programs:
            self.assertSignedByUs(os.path.join(out, os.path.basename(p)))

    def test_unsigned_is_the_default_and_says_so(self):
        out = self.out_dir()
        r = self.sign(out)
        self.assertEqual((r.returncode, r.stderr), (0, UNSIGNED))
        for p in self.programs:
            copy = os.path.join(out, os.path.basename(p))
            with open(p, "rb") as f, open(copy, "rb") as g:
                self.assertEqual(f.read(), g.read())
            self.assertNotEqual(verify(copy).returncode, 0)

    def test_a_program_with_symbols_is_stripped_before_signing(self):
        helper = windows_helper("holdfile.cc")
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-t", helper],
                              stdout=subprocess.PIPE, text=True).stdout
        self.assertNotIn("no symbols", dump)
        first, second = self.out_dir(), self.out_dir()
        for out in (first, second):
            self.assertEqual(self.sign(out, self.pkcs12(), programs=[helper]).returncode, 0)
        signed = os.path.join(first, "holdfile.exe")
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-t", signed],
                              stdout=subprocess.PIPE, text=True).stdout
        self.assertIn("no symbols", dump)
        self.assertSignedByUs(signed)
        with open(signed, "rb") as f, open(os.path.join(second, "holdfile.exe"), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_failures_name_the_cause_and_leave_no_file(self):
        broken = BrokenTimeStamps()
        refused = refused_url()
        folder = os.path.join(self.dir, "a-folder.p12")
        os.makedirs(folder, exist_ok=True)
        cases = [
            ("wrong password", self.pkcs12(LANVELA_SIGN_PASSWORD="not it"),
             r"wrong password for the key LANVELA_SIGN_PKCS12=%s " % re.escape(self.pki.pkcs12)),
            ("no password", {"LANVELA_SIGN_PKCS12": self.pki.pkcs12},
             r"wrong password for the key LANVELA_SIGN_PKCS12="),
            ("missing key", self.pkcs12(LANVELA_SIGN_PKCS12="/nonexistent/key.p12"),
             r"cannot read the key LANVELA_SIGN_PKCS12=/nonexistent/key\.p12: no such file"),
            ("key is a folder", self.pkcs12(LANVELA_SIGN_PKCS12=folder),
             r"cannot read the key LANVELA_SIGN_PKCS12=.*: it is a folder"),
            ("not a PKCS#12 file", self.pkcs12(LANVELA_SIGN_PKCS12=self.pki.ca),
             r"the key LANVELA_SIGN_PKCS12=.* is not a PKCS#12 file openssl can read"),
            ("missing password file",
             self.pkcs12(LANVELA_SIGN_PASSWORD_FILE="/nonexistent/password"),
             r"cannot read the password file LANVELA_SIGN_PASSWORD_FILE=/nonexistent/password: "
             r"no such file"),
            ("time-stamp server refuses", self.pkcs12(LANVELA_SIGN_TIMESTAMP_URL=refused),
             r"the time-stamp server LANVELA_SIGN_TIMESTAMP_URL=%s failed while signing "
             r"lanvela\.exe" % re.escape(refused)),
            ("time-stamp server errs", self.pkcs12(LANVELA_SIGN_TIMESTAMP_URL=broken.url),
             r"the time-stamp server LANVELA_SIGN_TIMESTAMP_URL=%s (failed while signing|gave "
             r"no time stamp for) lanvela\.exe" % re.escape(broken.url)),
            ("two keys", dict(self.pkcs12(), **self.pkcs11()),
             r"both LANVELA_SIGN_PKCS12 and LANVELA_SIGN_PKCS11_MODULE are set"),
            ("missing module", self.pkcs11(LANVELA_SIGN_PKCS11_MODULE="/nonexistent/p11.so"),
             r"cannot read the PKCS#11 module LANVELA_SIGN_PKCS11_MODULE=/nonexistent/p11\.so: "
             r"no such file"),
            ("no key id", self.pkcs11(LANVELA_SIGN_KEY_ID=""),
             r"LANVELA_SIGN_PKCS11_MODULE wants the key's id in LANVELA_SIGN_KEY_ID"),
            ("missing certificate", self.pkcs11(LANVELA_SIGN_CERT="/nonexistent/chain.pem"),
             r"cannot read the certificate LANVELA_SIGN_CERT=/nonexistent/chain\.pem"),
            ("wrong PIN", self.pkcs11(LANVELA_SIGN_PASSWORD_FILE="",
                                      LANVELA_SIGN_PASSWORD="13579"),
             r"the PKCS#11 key LANVELA_SIGN_KEY_ID=.* could not sign lanvela\.exe \(wrong PIN"),
        ]
        try:
            for what, env, message in cases:
                with self.subTest(what):
                    out = self.out_dir()
                    # Copies of an earlier build go too: none can be taken for this one.
                    for p in self.programs:
                        with open(os.path.join(out, os.path.basename(p)), "w") as f:
                            f.write("old")
                    r = self.sign(out, env)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertRegex(r.stderr, r"^sign-windows: " + message)
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                    self.assertEqual(os.listdir(out), [])
        finally:
            broken.close()

    def test_signed_program_runs_under_wine(self):
        out = self.out_dir()
        self.assertEqual(self.sign(out, self.pkcs12()).returncode, 0)
        app = App(exe=os.path.join(out, "lanvela.exe"))
        try:
            app.wait_url()
            self.assertTrue(app.login())
            status, _, body = app.request("POST", "/quit")
            self.assertEqual((status, body), (200, b"bye"))
            self.assertEqual(app.wait_exit(60), 0)
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
