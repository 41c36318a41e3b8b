"""lanvela.exe as a Windows PC runs it, under Wine: programs planted beside
it under the names of the system's own are never started, and a second
start hands over to the instance already serving."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from lanvela_harness import App, Session, WINE, WINE_EXE, WINE_LOADER, windows_helper
import fakenet

# Every console program the tool starts, and the one that starts the browser.
PLANTED = ["ping.exe", "arp.exe", "route.exe", "nbtstat.exe", "cmd.exe"]


@unittest.skipUnless(WINE, "Windows only: lanvela.exe under Wine")
class PlantedPrograms(unittest.TestCase):
    """A download folder (or a USB stick) holding lanvela.exe and programs
    named like the system's: started from there, the tool is the working
    folder's and the program's folder's neighbour."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lanvela-planted-")
        cls.usb = os.path.join(cls.folder, "usb")
        os.makedirs(cls.usb)
        planted = windows_helper("planted.c")
        for name in PLANTED:
            shutil.copy(planted, os.path.join(cls.usb, name))
        cls.exe = os.path.join(cls.usb, "lanvela.exe")
        shutil.copy(WINE_EXE, cls.exe)
        cls.device = fakenet.WebServer("127.0.0.5", 80, "<title>printer</title>")
        cls.session = Session(exe=cls.exe, cwd=cls.usb)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.device.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def markers(self):
        return sorted(n for n in os.listdir(self.usb) if n.endswith(".ran"))

    def test_a_survey_and_a_ping_start_none_of_them(self):
        # The browser was started (the page address reached the recorder)
        # although a cmd.exe lies beside the program.
        self.assertTrue(self.session.app.browser_calls())
        done = self.session.scan("planted")
        self.assertIn("127.0.0.5", [r["ip"] for r in done["rows"]])
        status, _, body = self.session.app.request(
            "GET", "/pingrun?t=%s&ip=127.0.0.1" % self.session.token)
        self.assertEqual(status, 200, body)
        self.assertEqual(self.markers(), [])
        # The planted programs do work when something does start them.
        for name in ("ping.exe", "arp.exe"):
            subprocess.run([WINE_LOADER, os.path.join(self.usb, name)],
                           env=self.session.app.env, cwd=self.usb, timeout=60)
        self.assertEqual(self.markers(), ["arp.exe.ran", "ping.exe.ran"])


@unittest.skipUnless(WINE, "Windows only: lanvela.exe under Wine")
class OneInstance(unittest.TestCase):
    def test_a_second_start_opens_the_first_page_and_ends(self):
        app = App()
        try:
            url = app.wait_url()
            second = subprocess.run([WINE_LOADER, app.exe], env=app.env,
                                    capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            deadline = time.monotonic() + 10
            while len(app.browser_calls()) < 2 and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(app.browser_calls(), [url, url])
            # The first one serves on.
            status, _, _ = app.request("GET", "/authstatus")
            self.assertEqual(status, 200)
            self.assertIsNone(app.proc.poll())
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
