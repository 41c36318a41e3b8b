"""Saving a survey over HTTP: the real executable scans 127.0.0.0/24 with a
few fake devices, then writes the output folder and the client ledger into
its temporary HOME and XDG_CONFIG_HOME, and reveals the saved files through
fake gdbus and xdg-open programs. Runs inside scripts/netns-run.sh (see
fakenet.py)."""
import concurrent.futures
import csv
import io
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

from fakenet import Listener
from lanvela_harness import WINE, Session, build_version

JSON = "application/json; charset=utf-8"
TEXT = "text/plain; charset=utf-8"
BOM = b"\xef\xbb\xbf"
NO_RESULT = '{"ok":false,"err":"스캔 결과가 없습니다"}'.encode()
CSV_HEADER = ("IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동,비고,모델,"
              "라벨,층수,위치")
LEDGER_HEADER = "거래처,조사일시,IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동"
CSV_KEYS = ["ip", "host", "vendor", "kind", "os", "open", "warn", "mac", "stat",
            "change", "note", "model", "label", "floor", "place"]
LEDGER_KEYS = ["ip", "host", "vendor", "kind", "os", "open", "warn", "mac", "stat",
               "change"]
HOST = socket.gethostname()
NO_SPACE = ": No space left on device"
# A write that the full disk cuts short. Wine's WriteFile reports the bytes
# that fit as a success, and msvcrt then takes the thread's stale error
# (EINVAL) for the missing rest; Windows fails such a write as a whole.
SHORT_WRITE = ": Invalid argument" if WINE else NO_SPACE
# in the order they are written
FILES = ["IP정리표.xlsx", "장비목록.csv", "요약.txt", "조사기록.json"]
HELD_NOTICE = ("대장 파일이 다른 프로그램(Excel 등)에서 열려 있어 대장에 추가하지 못했습니다. "
               "이번 목록은 보관해 두었다가, 대장을 닫은 뒤 다음에 저장할 때 함께 추가합니다.")
LONG_SITE = "병원" + "a" * 300


def fake_devices():
    return [Listener("127.0.0.5", 80), Listener("127.0.0.9", 21),
            Listener("127.0.0.9", 23)]


def folder_name(site, when):
    return "망IP조사_%s_%s_%s" % (site, HOST, time.strftime("%Y%m%d_%H%M", when))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def csv_rows(data):
    """The records of a CSV file written for the technician: BOM, CR LF."""
    assert data.startswith(BOM), data[:8]
    text = data[len(BOM):].decode()
    assert text.endswith("\r\n")
    assert "\n" not in text.replace("\r\n", ""), "a line end without CR"
    return list(csv.reader(io.StringIO(text, newline="")))


def workbook_values(path):
    """The sheet names and every row's values of a workbook as openpyxl
    reads it (Debian's interpreter carries python3-openpyxl)."""
    script = ("import json, sys, openpyxl\n"
              "wb = openpyxl.load_workbook(sys.argv[1])\n"
              "print(json.dumps([wb.sheetnames, [list(r) for r in "
              "wb.worksheets[0].iter_rows(values_only=True)]]))\n")
    out = subprocess.run(["/usr/bin/python3", "-c", script, path], check=True,
                         capture_output=True, timeout=60)
    return json.loads(out.stdout)


def wait_for_lines(path, n, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                lines = f.read().splitlines()
            if len(lines) >= n:
                return lines
        time.sleep(0.05)
    raise AssertionError("%s got fewer than %d lines" % (path, n))


class SaveAndReveal(unittest.TestCase):
    """One program through the whole flow: refusal, scan, saves, reveals."""

    SITE = "서울 내과"

    @classmethod
    def setUpClass(cls):
        cls.devices = fake_devices()
        # Fake gdbus and xdg-open record their arguments; gdbus exits with
        # the status in gdbus.rc, so the file manager can be made to fail.
        cls.bin = tempfile.mkdtemp(prefix="lanvela-bin-")
        cls.gdbus_log = os.path.join(cls.bin, "gdbus.log")
        cls.gdbus_rc = os.path.join(cls.bin, "gdbus.rc")
        cls.xdg_log = os.path.join(cls.bin, "xdg-open.log")
        scripts = {
            "gdbus": '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n'
                     'exit "$(cat "%s")"\n' % (cls.gdbus_log, cls.gdbus_rc),
            "xdg-open": '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % cls.xdg_log,
        }
        for name, text in scripts.items():
            path = os.path.join(cls.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        with open(cls.gdbus_rc, "w") as f:
            f.write("1\n")
        cls.s = Session(env={"PATH": cls.bin + ":" + os.environ["PATH"]})

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        for d in cls.devices:
            d.close()
        shutil.rmtree(cls.bin, ignore_errors=True)

    def test_1_before_any_scan_nothing_is_saved_or_revealed(self):
        s = self.s
        status, _, body = s.post("/save", token=False)
        self.assertEqual((status, body), (401, b'{"ok":false,"err":"unauthorized"}\n'))
        self.assertEqual(s.save(), NO_RESULT)
        self.assertEqual(len(NO_RESULT), 50)
        for route in ("/open", "/openledger"):
            status, headers, body = s.post(route)
            self.assertEqual((status, body), (200, b'{"ok":true}'))
            self.assertEqual(headers["content-type"], TEXT)
        time.sleep(1)
        self.assertFalse(os.path.exists(self.gdbus_log))
        self.assertFalse(os.path.exists(self.xdg_log))
        self.assertEqual(os.listdir(s.desktop), [])
        self.assertFalse(os.path.exists(s.ledger))

    def test_2_save_writes_the_folder_and_the_ledger(self):
        s = self.s
        done = s.scan(self.SITE)
        rows = done["rows"]
        self.assertEqual([r["ip"] for r in rows], ["127.0.0.5", "127.0.0.9"])

        before = time.localtime()
        body = s.save()
        after = time.localtime()
        reply = json.loads(body)
        self.assertEqual(list(reply), ["folder", "ledger", "ok"])
        self.assertIs(reply["ok"], True)
        folder = s.app.host_path(reply["folder"])
        self.assertIn(folder, [
            os.path.join(s.desktop, folder_name(self.SITE, t)) for t in (before, after)])
        self.assertEqual(s.app.host_path(reply["ledger"]), s.ledger)
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
        self.assertEqual(read(os.path.join(folder, "IP정리표.xlsx"))[:4], b"PK\x03\x04")
        # What a spreadsheet program reads: a title, the header, a line per
        # host number, the devices on theirs.
        sheets, values = workbook_values(os.path.join(folder, "IP정리표.xlsx"))
        self.assertEqual(sheets, ["IP정리표"])
        self.assertIn("거래처: %s" % self.SITE, values[0][0])
        self.assertEqual(values[1][0], "IP")
        self.assertEqual([v[0] for v in values[2:]], ["127.0.0.%d" % n for n in range(1, 255)])
        for r in rows:
            line = values[1 + int(r["ip"].rsplit(".", 1)[1])]
            self.assertEqual((line[3], line[5], line[6], line[7]),
                             (r["kind"], r["host"], r["vendor"], r["mac"]), r["ip"])

        table = csv_rows(read(os.path.join(folder, "장비목록.csv")))
        self.assertEqual(table[0], CSV_HEADER.split(","))
        self.assertEqual(table[1:], [[r[k] for k in CSV_KEYS] for r in rows])

        summary = read(os.path.join(folder, "요약.txt"))
        self.assertTrue(summary.startswith(BOM + b"=" * 37 + b"\r\n"))
        text = summary.decode()
        self.assertIn("\r\n거래처   : %s\r\n" % self.SITE, text)
        self.assertIn("\r\n발견 장비: 2 대\r\n", text)
        self.assertIn("\r\n[보안주의] 위험 포트 열린 장비 1대 ", text)
        self.assertTrue(text.endswith("\r\n※ 벨코라 네트워크 조사 버전 %s · 빌드 %s\r\n"
                                      % build_version()), text[-200:])

        pc = done["pc"]
        visit = json.loads(read(os.path.join(folder, "조사기록.json")))
        self.assertEqual((visit["lanvelaVisit"], visit["id"], visit["site"], visit["time"]),
                         (1, pc["visit"], self.SITE, pc["time"]))
        self.assertEqual([(d["ip"], d["mac"], d["kind"]) for d in visit["devices"]],
                         [(r["ip"], r["mac"], r["kind"]) for r in rows])

        ledger = csv_rows(read(s.ledger))
        lines = [[pc["site"], pc["time"]] + [r[k] for k in LEDGER_KEYS] for r in rows]
        self.assertEqual(ledger, [LEDGER_HEADER.split(",")] + lines)

        # Saved again within the minute: the same folder, the devices twice
        # in the ledger, one header. (Should the minute turn between two
        # saves, the next pair shares one.)
        folders = [folder]
        for _ in range(3):
            folders.append(s.app.host_path(json.loads(s.save())["folder"]))
            if folders[-1] == folders[-2]:
                break
        self.assertEqual(folders[-1], folders[-2])
        ledger = csv_rows(read(s.ledger))
        self.assertEqual(ledger[0], LEDGER_HEADER.split(","))
        self.assertEqual(ledger[1:], lines * (len(folders)))
        self.assertEqual(read(s.ledger).count(BOM), 1)
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
        type(self).folder = folders[-1]

    @unittest.skipIf(WINE, "the Windows build reveals through explorer /select, "
                     "which Wine's explorer shows in a window of its own, not "
                     "through gdbus or xdg-open")
    def test_3_open_reveals_the_workbook_and_the_ledger(self):
        s = self.s
        workbook = os.path.join(self.folder, "IP정리표.xlsx")
        # No file manager answers: the workbook's folder is opened.
        status, _, body = s.post("/open")
        self.assertEqual((status, body), (200, b'{"ok":true}'))
        self.assertEqual(wait_for_lines(self.xdg_log, 1), [self.folder])
        lines = wait_for_lines(self.gdbus_log, 10)
        self.assertEqual(lines[:9], [
            "call", "--session", "--dest", "org.freedesktop.FileManager1",
            "--object-path", "/org/freedesktop/FileManager1", "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['file://%s']" % urllib.parse.quote(workbook)])
        self.assertIn("%20", lines[8])  # the blank of the client name
        self.assertIn("%EC%84%9C%EC%9A%B8", lines[8])  # 서울

        # A file manager that answers selects the item; nothing else opens.
        with open(self.gdbus_rc, "w") as f:
            f.write("0\n")
        os.remove(self.gdbus_log)
        status, _, body = s.post("/openledger")
        self.assertEqual((status, body), (200, b'{"ok":true}'))
        lines = wait_for_lines(self.gdbus_log, 10)
        self.assertEqual(lines[8], "['file://%s']" % urllib.parse.quote(s.ledger))
        time.sleep(1)
        self.assertEqual(wait_for_lines(self.xdg_log, 1), [self.folder])


class LabelledDevices(unittest.TestCase):
    """What the technician wrote about the devices (POST /label) goes into
    the saved files: floor, place and label in the workbook, three columns
    at the end of the device list, the visit file; not into the ledger.
    The next survey of the client finds them again."""

    SITE = "한빛의원"
    LABELS = {"127.0.0.5": ("2층 복합기", "2층", "원무과 옆 <A&B>"),
              "127.0.0.9": ('접수 PC, "창구"', "", "")}

    @classmethod
    def setUpClass(cls):
        cls.devices = fake_devices()
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        for d in cls.devices:
            d.close()

    def label(self, ip, label, floor, place):
        s = self.s
        status, headers, body = s.app.request(
            "POST", "/label?t=" + s.token,
            urllib.parse.urlencode({"ip": ip, "label": label, "floor": floor, "place": place}))
        self.assertEqual((status, headers["content-type"]), (200, JSON))
        return json.loads(body)

    def check_folder(self, folder, rows, pc):
        sheets, values = workbook_values(os.path.join(folder, "IP정리표.xlsx"))
        self.assertEqual(sheets, ["IP정리표"])
        for r in rows:
            label, floor, place = self.LABELS[r["ip"]]
            kind = r["kind"] + ("(%s)" % r["note"] if r["note"] else "")
            line = values[1 + int(r["ip"].rsplit(".", 1)[1])]
            self.assertEqual(line[1:4], [floor or None, place or None, kind + " · " + label],
                             r["ip"])

        table = csv_rows(read(os.path.join(folder, "장비목록.csv")))
        self.assertEqual(table[0], CSV_HEADER.split(","))
        self.assertEqual(table[0][-3:], ["라벨", "층수", "위치"])
        self.assertEqual(table[1:], [[r[k] for k in CSV_KEYS] for r in rows])
        self.assertEqual([line[-3:] for line in table[1:]], [list(self.LABELS[r["ip"]]) for r in rows])

        visit = json.loads(read(os.path.join(folder, "조사기록.json")))
        self.assertEqual((visit["lanvelaVisit"], visit["id"], visit["site"]),
                         (1, pc["visit"], self.SITE))
        self.assertEqual({d["ip"]: (d["label"], d["floor"], d["place"]) for d in visit["devices"]},
                         self.LABELS)

    def test_labels_reach_the_saved_files_and_the_next_survey(self):
        s = self.s
        done = s.scan(self.SITE)
        self.assertEqual(sorted(r["ip"] for r in done["rows"]), sorted(self.LABELS))
        for ip, (label, floor, place) in self.LABELS.items():
            reply = self.label(ip, label, floor, place)
            self.assertIs(reply["ok"], True, reply)
            self.assertEqual([reply["row"][k] for k in ("ip", "label", "floor", "place")],
                             [ip, label, floor, place])
        rows = [dict(r, **dict(zip(("label", "floor", "place"), self.LABELS[r["ip"]])))
                for r in done["rows"]]

        reply = json.loads(s.save())
        self.assertIs(reply["ok"], True, reply)
        folder = s.app.host_path(reply["folder"])
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
        self.check_folder(folder, rows, done["pc"])
        ledger = csv_rows(read(s.ledger))
        self.assertEqual(ledger[0], LEDGER_HEADER.split(","))
        pc = done["pc"]
        self.assertEqual(ledger[1:], [[pc["site"], pc["time"]] + [r[k] for k in LEDGER_KEYS]
                                      for r in rows])

        # The client's next survey knows the devices and what was written.
        again = s.scan(self.SITE)
        self.assertNotEqual(again["pc"]["visit"], pc["visit"])
        self.assertEqual([[r[k] for k in ("ip", "label", "floor", "place")] for r in again["rows"]],
                         [[r[k] for k in ("ip", "label", "floor", "place")] for r in rows])
        reply = json.loads(s.save())
        self.assertIs(reply["ok"], True, reply)
        self.check_folder(s.app.host_path(reply["folder"]), again["rows"], again["pc"])


class Variants(unittest.TestCase):
    """Client names, a missing Desktop and a workbook that cannot be
    written, each in a program of its own; the scans run side by side."""

    NAMES = {"slashes": "////", "blanks": "   ", "colon": "가:나",
             "nul": "가\x00나", "long": LONG_SITE}

    @classmethod
    def setUpClass(cls):
        cls.devices = fake_devices()
        cls.sessions = {key: Session() for key in cls.NAMES}
        cls.sessions["no_desktop"] = Session(desktop=False)
        cls.sessions["bad_workbook"] = Session()
        sites = dict(cls.NAMES, no_desktop="병원", bad_workbook="병원")
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            futures = {k: pool.submit(cls.sessions[k].scan, sites[k])
                       for k in cls.sessions}
            cls.done = {k: f.result() for k, f in futures.items()}

    @classmethod
    def tearDownClass(cls):
        for s in cls.sessions.values():
            s.close()
        for d in cls.devices:
            d.close()

    def saved_folder(self, key, site):
        s = self.sessions[key]
        before = time.localtime()
        reply = json.loads(s.save())
        after = time.localtime()
        self.assertIs(reply["ok"], True, reply)
        base = s.desktop if os.path.isdir(s.desktop) else s.home
        folder = s.app.host_path(reply["folder"])
        self.assertIn(folder, [os.path.join(base, folder_name(site, t)) for t in (before, after)])
        return folder

    def test_client_names_become_file_names(self):
        for key, site in [("slashes", "____"), ("blanks", "미지정"),
                          ("colon", "가_나"), ("nul", "가_나")]:
            with self.subTest(key):
                self.assertEqual(self.done[key]["pc"]["site"], self.NAMES[key])
                folder = self.saved_folder(key, site)
                self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
                # The ledger keeps the name as the survey holds it.
                ledger = csv_rows(read(self.sessions[key].ledger))
                self.assertEqual({line[0] for line in ledger[1:]}, {self.NAMES[key]})

    def test_a_long_client_name_is_cut_to_what_the_system_takes(self):
        s = self.sessions["long"]
        reply = json.loads(s.save())
        self.assertIs(reply["ok"], True, reply)
        folder = s.app.host_path(reply["folder"])
        self.assertEqual(os.path.dirname(folder), s.desktop)
        name = os.path.basename(folder)
        self.assertTrue(name.startswith("망IP조사_병원aaaa"), name)
        self.assertRegex(name, "a_%s_\\d{8}_\\d{4}$" % re.escape(HOST))
        self.assertLess(len(name), len(LONG_SITE))
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
        # The ledger keeps the whole name; the history a file and a folder
        # of visits of its own.
        ledger = csv_rows(read(s.ledger))
        self.assertEqual({line[0] for line in ledger[1:]}, {LONG_SITE})
        history = os.listdir(os.path.join(s.app.config_dir, "Lanvela", "history"))
        self.assertEqual(sorted(os.path.splitext(n)[1] for n in history), [".json", ".visits"],
                         history)
        self.assertTrue(all(n.startswith("병원aaaa") for n in history), history)

        status, _, body = s.app.request(
            "POST", "/savemon?t=%s&site=%s" % (s.token, urllib.parse.quote(LONG_SITE)),
            "[실시간 감시 요약]".encode(), {"Content-Type": "text/plain; charset=utf-8"})
        reply = json.loads(body)
        self.assertIs(reply["ok"], True, reply)
        path = s.app.host_path(reply["path"])
        self.assertEqual(os.path.dirname(path), s.desktop)
        self.assertTrue(os.path.basename(path).startswith("실시간감시요약_병원aaaa"), path)
        self.assertEqual(read(path), BOM + "[실시간 감시 요약]".encode())

    def test_without_desktop_the_files_go_to_home(self):
        s = self.sessions["no_desktop"]
        folder = self.saved_folder("no_desktop", "병원")
        self.assertEqual(os.path.dirname(folder), s.home)
        self.assertFalse(os.path.exists(s.desktop))
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))

    def test_a_workbook_that_cannot_be_written_stops_the_save(self):
        s = self.sessions["bad_workbook"]
        # A folder in the workbook's place, for this minute and the next.
        now = time.time()
        folders = [os.path.join(s.desktop, folder_name("병원", time.localtime(t)))
                   for t in (now, now + 60)]
        for folder in folders:
            os.makedirs(os.path.join(folder, "IP정리표.xlsx"))
        body = s.save()
        self.assertRegex(body.decode(), r'^\{"err":"xlsx: [^"]+","ok":false\}$')
        for folder in folders:
            self.assertEqual(os.listdir(folder), ["IP정리표.xlsx"])
        self.assertFalse(os.path.exists(s.ledger))
        self.assertEqual(sorted(os.listdir(s.desktop)),
                         sorted(os.path.basename(f) for f in folders))
        # The failed save left nothing to reveal.
        self.assertEqual(s.post("/open")[2], b'{"ok":true}')


class HeldLedger(unittest.TestCase):
    """The ledger held open by another program, as a spreadsheet program
    holds the file it shows: the saves go on with a notice, and once it is
    free every line of every save is in the ledger, in order, once."""

    @classmethod
    def setUpClass(cls):
        cls.devices = fake_devices()
        cls.s = Session()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        for d in cls.devices:
            d.close()

    def test_saves_while_it_is_held_reach_it_once_it_is_free(self):
        s = self.s
        lines = []

        def survey_and_save(site):
            done = s.scan(site)
            self.assertEqual(len(done["rows"]), 2)
            reply = json.loads(s.save())
            pc = done["pc"]
            lines.extend([pc["site"], pc["time"]] + [r[k] for k in LEDGER_KEYS]
                         for r in done["rows"])
            return reply

        self.assertEqual(list(survey_and_save("병원1")), ["folder", "ledger", "ok"])
        pending = s.ledger + ".pending"
        with s.app.hold(s.ledger):
            for site in ("병원2", "병원3"):
                reply = survey_and_save(site)
                self.assertEqual(list(reply), ["folder", "ledger", "ok", "warn"])
                self.assertIs(reply["ok"], True)
                self.assertEqual(reply["warn"], HELD_NOTICE)
                self.assertEqual(s.app.host_path(reply["ledger"]), s.ledger)
                self.assertEqual(sorted(os.listdir(s.app.host_path(reply["folder"]))),
                                 sorted(FILES))
            self.assertEqual(csv_rows(read(s.ledger)), [LEDGER_HEADER.split(",")] + lines[:2])
            self.assertTrue(os.path.exists(pending))
        reply = survey_and_save("병원4")
        self.assertEqual(list(reply), ["folder", "ledger", "ok"])
        self.assertEqual(csv_rows(read(s.ledger)), [LEDGER_HEADER.split(",")] + lines)
        self.assertEqual([line[0] for line in lines],
                         ["병원1", "병원1", "병원2", "병원2", "병원3", "병원3", "병원4", "병원4"])
        self.assertFalse(os.path.exists(pending))


@unittest.skipUnless(WINE, "only Windows names its Desktop in the user's settings")
class MovedDesktop(unittest.TestCase):
    """The Desktop moved away from the profile by the user's settings (as
    OneDrive's folder backup does): saves go where the system says it is."""

    def test_saves_go_to_the_desktop_the_system_names(self):
        devices = fake_devices()
        self.addCleanup(lambda: [d.close() for d in devices])
        s = Session(moved_desktop=True)
        self.addCleanup(s.close)
        moved = s.app.moved_desktop
        s.scan("서울 내과")
        reply = json.loads(s.save())
        self.assertIs(reply["ok"], True, reply)
        folder = s.app.host_path(reply["folder"])
        self.assertEqual(os.path.dirname(folder), moved)
        self.assertEqual(reply["folder"], s.app.program_path(folder))
        self.assertEqual(sorted(os.listdir(folder)), sorted(FILES))
        self.assertEqual(os.listdir(s.desktop), [], "the profile's Desktop stays empty")

        status, _, body = s.app.request(
            "POST", "/savemon?t=%s&site=%s" % (s.token, urllib.parse.quote("서울 내과")),
            "[실시간 감시 요약]".encode(), {"Content-Type": "text/plain; charset=utf-8"})
        reply = json.loads(body)
        self.assertIs(reply["ok"], True, reply)
        self.assertEqual(os.path.dirname(s.app.host_path(reply["path"])), moved)


def own_mount_namespace():
    """Whether this process was started in a mount namespace of its own
    (not its parent's), where mounting touches nothing outside."""
    return os.readlink("/proc/self/ns/mnt") != os.readlink("/proc/%d/ns/mnt" % os.getppid())


class TinyDisk:
    """A tmpfs of a few 4 KiB pages on path, in the test's own mount namespace."""

    def __init__(self, path, pages):
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % (4 * pages),
                        "tmpfs", path], check=True)
        self.path = path
        self.pages = pages
        self.filler = os.path.join(path, "filler")

    def fill(self, pages):
        """Leaves room for self.pages - pages pages of file data."""
        with open(self.filler, "wb") as f:
            f.write(b"x" * 4096 * pages)

    def empty(self):
        for name in os.listdir(self.path):
            entry = os.path.join(self.path, name)
            if os.path.isdir(entry):
                shutil.rmtree(entry)
            else:
                os.remove(entry)

    def close(self):
        subprocess.run(["umount", self.path], check=True)


class FullDisk(unittest.TestCase):
    """The application data folder and the Desktop on a tiny tmpfs: every
    save either writes everything or answers its failure with the path and
    the system's text; the ledger keeps whole lines only; a failed history
    write leaves no temporary file."""

    SITE = "서울 내과"

    @classmethod
    def setUpClass(cls):
        if not own_mount_namespace():
            raise unittest.SkipTest("needs a mount namespace of its own (unshare --mount)")
        cls.devices = fake_devices()

    @classmethod
    def tearDownClass(cls):
        for d in cls.devices:
            d.close()

    def session(self, disk_on, pages):
        s = Session()
        self.addCleanup(s.close)
        disk = TinyDisk(disk_on(s), pages)
        self.addCleanup(disk.close)
        return s, disk

    @staticmethod
    def config(s):
        return s.app.config_dir

    def history_dir(self, s):
        return os.path.join(self.config(s), "Lanvela", "history")

    def history_files(self, s):
        """The files of the history folder, by their paths within it."""
        root = self.history_dir(s)
        return sorted(os.path.relpath(os.path.join(d, f), root)
                      for d, _, files in os.walk(root) for f in files)

    def test_a_full_application_data_folder_keeps_the_ledger_whole(self):
        s, _ = self.session(self.config, 3)
        done = s.scan(self.SITE)
        history = self.history_files(s)
        self.assertEqual(history, sorted([
            self.SITE + ".json", os.path.join(self.SITE + ".visits", done["pc"]["visit"] + ".json")]))

        # The history file and the visit take a page each; the ledger grows
        # into the third.
        replies = []
        for _ in range(40):
            before = read(s.ledger) if os.path.exists(s.ledger) else None
            replies.append(json.loads(s.save()))
            if not replies[-1]["ok"]:
                break
        failed = replies[-1]
        self.assertEqual(failed, {"err": s.app.program_path(s.ledger) + SHORT_WRITE, "ok": False})
        self.assertGreater(len(replies), 1, "the first save fits")
        self.assertTrue(all(r["ok"] for r in replies[:-1]))
        self.assertEqual(read(s.ledger), before, "cut back to its length before")
        ledger = csv_rows(read(s.ledger))
        self.assertEqual(ledger[0], LEDGER_HEADER.split(","))
        self.assertEqual([len(line) for line in ledger[1:]], [12] * 2 * (len(replies) - 1))
        self.assertEqual(json.loads(s.save()), failed)
        self.assertEqual(read(s.ledger), before)

        # No room for the history of a new client: no file, no temporary file.
        s.scan("새 병원")
        self.assertEqual(self.history_files(s), history)

    def test_a_ledger_this_save_could_not_create_is_not_left(self):
        s, disk = self.session(self.config, 2)
        disk.fill(2)
        done = s.scan(self.SITE)
        self.assertEqual(len(done["rows"]), 2)
        self.assertEqual(self.history_files(s), [])
        self.assertEqual(json.loads(s.save()),
                         {"err": s.app.program_path(s.ledger) + NO_SPACE, "ok": False})
        self.assertFalse(os.path.exists(s.ledger))

        # With room again, the ledger starts with its header.
        os.remove(disk.filler)
        self.assertIs(json.loads(s.save())["ok"], True)
        data = read(s.ledger)
        self.assertTrue(data.startswith(BOM + LEDGER_HEADER.encode() + b"\r\n"), data[:80])
        self.assertEqual(len(csv_rows(data)), 3)

    def test_a_full_desktop_fails_the_save_at_the_first_short_file(self):
        s, disk = self.session(lambda s: s.desktop, 4)
        s.scan(self.SITE)
        # The workbook (254 rows) takes two pages, each other file one: the
        # save fails at the workbook with one page free, at the device list
        # with two, at the summary with three, at the visit with four.
        for free, short, text in [(1, "IP정리표.xlsx", SHORT_WRITE),
                                  (2, "장비목록.csv", NO_SPACE),
                                  (3, "요약.txt", NO_SPACE),
                                  (4, "조사기록.json", NO_SPACE)]:
            with self.subTest(short):
                disk.empty()
                disk.fill(disk.pages - free)
                err = json.loads(s.save())
                [name] = [n for n in os.listdir(s.desktop) if n != "filler"]
                folder = os.path.join(s.desktop, name)
                prefix = "xlsx: write " if short == FILES[0] else ""
                self.assertEqual(err, {"err": prefix + s.app.program_path(
                    os.path.join(folder, short)) + text, "ok": False})
                written = FILES[:FILES.index(short)]
                for name in written:
                    self.assertGreater(os.path.getsize(os.path.join(folder, name)), 0, name)
                self.assertEqual(sorted(os.listdir(folder)), sorted(written + [short]))
                self.assertFalse(os.path.exists(s.ledger), "the save stopped before the ledger")

        disk.empty()
        disk.fill(disk.pages)
        status, _, body = s.app.request(
            "POST", "/savemon?t=%s&site=%s" % (s.token, urllib.parse.quote(self.SITE)),
            "[실시간 감시 요약]".encode(), {"Content-Type": "text/plain; charset=utf-8"})
        reply = json.loads(body)
        self.assertEqual(status, 200)
        self.assertRegex(reply.get("err", ""), "^" + re.escape(s.app.program_path(os.path.join(
            s.desktop, "실시간감시요약_" + self.SITE + "_"))) + r"\d{8}_\d{4}\.txt" + NO_SPACE + "$")
        self.assertIs(reply["ok"], False)


if __name__ == "__main__":
    unittest.main()
