"""The release bundle (scripts/release-bundle.py) of a Windows build: the
same bytes twice, exactly its files, sums that sha256sum accepts, the guide
as the program serves it.

Needs LANVELA_WINE_EXE (lanvela.exe of a Windows build folder)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from lanvela_harness import REPO, WINE, WINE_EXE, build_version  # noqa: E402

BUNDLE = os.path.join(REPO, "scripts", "release-bundle.py")
GUIDE = "도움말.html"


def bundle(exe, build, out):
    return subprocess.run([sys.executable, BUNDLE, "--exe", exe, "--build", build, "--out", out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


def read(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipUnless(WINE, "needs a Windows build (LANVELA_WINE_EXE)")
class Bundle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lanvela-bundle-")
        cls.build = os.path.dirname(WINE_EXE)
        cls.version, cls.date = build_version()
        cls.zip_name = "lanvela-%s-windows-x64.zip" % cls.version
        cls.outs = []
        for n in (1, 2):
            out = os.path.join(cls.dir, "dist%d" % n)
            r = bundle(WINE_EXE, cls.build, out)
            assert r.returncode == 0, r.stderr
            cls.outs.append(out)
        cls.zip = os.path.join(cls.outs[0], cls.zip_name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_made_twice_the_same_bytes(self):
        first, second = self.outs
        self.assertEqual(sorted(os.listdir(first)), sorted(os.listdir(second)))
        for name in os.listdir(first):
            self.assertEqual(read(os.path.join(first, name)), read(os.path.join(second, name)), name)

    def test_folder_and_zip_hold_exactly_their_files(self):
        self.assertEqual(sorted(os.listdir(self.outs[0])),
                         sorted(["SHA256SUMS", "lanvela.exe", GUIDE, self.zip_name]))
        with zipfile.ZipFile(self.zip) as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], ["SHA256SUMS", "lanvela.exe", GUIDE])
            self.assertEqual(z.read("lanvela.exe"), read(WINE_EXE))
            # The guide is the page the program serves at "/help".
            self.assertEqual(z.read(GUIDE), read(os.path.join(self.build, "web", "help.html")))
            # Entries carry the build's date; the Korean name is marked UTF-8.
            day = tuple(int(x) for x in self.date.split("-"))
            for info in infos:
                self.assertEqual(info.date_time[:3], day, info.filename)
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
            self.assertTrue(infos[2].flag_bits & 0x800)

    def test_sums_verify_beside_the_zip_and_inside_it(self):
        r = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=self.outs[0],
                           stdout=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, "%s: OK\nlanvela.exe: OK\n%s: OK\n" % (self.zip_name, GUIDE))
        # Extracted by Info-ZIP's unzip, which takes the Korean name as UTF-8
        # only from an entry made on Unix.
        inside = tempfile.mkdtemp(dir=self.dir)
        subprocess.run(["unzip", "-q", self.zip, "-d", inside], check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(sorted(os.listdir(inside)), ["SHA256SUMS", "lanvela.exe", GUIDE])
        r = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=inside,
                           stdout=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout, "lanvela.exe: OK\n%s: OK\n" % GUIDE)
        # A changed copy is caught.
        with open(os.path.join(inside, "lanvela.exe"), "r+b") as f:
            f.seek(4096)
            byte = f.read(1)
            f.seek(4096)
            f.write(bytes([byte[0] ^ 1]))
        r = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=inside,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("lanvela.exe: FAILED", r.stdout)

    def test_a_build_without_its_guide_or_version_makes_nothing(self):
        partial = os.path.join(self.dir, "partial")
        os.makedirs(os.path.join(partial, "base"))
        shutil.copy(os.path.join(self.build, "base", "build_version.h"),
                    os.path.join(partial, "base"))
        guide_dir = os.path.join(partial, "web")
        cases = [
            ("no guide", partial, WINE_EXE, r"cannot read the joined help page .*help\.html"),
            ("unjoined guide", partial, WINE_EXE, r"the guide still holds an @include marker"),
            ("no version", self.dir, WINE_EXE, r"cannot read the build's version"),
            ("not a program", self.build, os.path.join(self.build, "web", "help.html"),
             r".*help\.html is not a Windows program"),
        ]
        for what, build, exe, message in cases:
            with self.subTest(what):
                if what == "unjoined guide":
                    os.makedirs(guide_dir, exist_ok=True)
                    shutil.copy(os.path.join(REPO, "web", "help.html"), guide_dir)
                out = tempfile.mkdtemp(dir=self.dir)
                r = bundle(exe, build, out)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, r"^release-bundle: " + message)
                self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    unittest.main()
