"""Client memory over HTTP: every survey of a client kept as a visit, its
devices known across visits by their globally administered MAC (without
one, by address and name), the technician's labels kept with them, and a
history folder that two programs share or that is out of reach.

The real executable (or lanvela.exe under Wine) surveys a lab of its own
(lab.py): devices with makers' MACs and small servers that give them names,
moved to each other's addresses, given new MACs and unplugged between
surveys, and a network routed behind the lab's router, where no MAC is
seen. Two programs survey the loopback range at once into one folder. Runs
inside scripts/netns-run.sh and scripts/pidns-run.sh. The rows of the lab
before and after the addresses change are printed to standard error."""
import concurrent.futures
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import lab
from fakenet import Listener, WebServer
from lanvela_harness import WINE, Session
from test_scan import read_events

NET = lab.NET
ROUTED = "10.78.0"
ROUTER = NET + ".254"


def http(port, title):
    return ("http", {"port": port, "title": title})


def listen(port):
    return ("listen", {"port": port})


# Moved about by the DHCP server between two surveys: two pairs swap their
# addresses, one takes a free address, one stays.
CHURN = {
    "canon": (NET + ".11", "00:00:85:11:11:11", [http(80, "iR-ADV C3530"), listen(9100)]),
    "brother": (NET + ".12", "3C:2A:F4:12:12:12", [http(80, "HL-L2350DW")]),
    "nas": (NET + ".13", "00:11:32:13:13:13", [http(5000, "DiskStation")]),
    "desk": (NET + ".14", "A4:BA:DB:14:14:14", [listen(445)]),
    "rdp": (NET + ".15", "3C:52:82:15:15:15", [listen(3389)]),
    "camera": (NET + ".16", "C0:56:E3:16:16:16", [http(80, "IPC-Lobby"), listen(554)]),
}
FREE = NET + ".100"
# Known without a global MAC, or replaced, or gone.
PHONE = (NET + ".60", "5A:1C:3D:60:60:60", [http(8080, "Galaxy-S23")])
PHONE_NEW_MAC = "7A:1C:3D:60:60:61"
LEAVES = (NET + ".70", "9C:5C:8E:70:70:70", [http(80, "ubuntu-desk"), listen(22)])
REPLACED = (NET + ".21", "00:00:85:21:21:21", [http(80, "iR-ADV 4525"), listen(9100)])
REPLACED_NEW_MAC = "00:00:85:21:99:99"

DEVICES = ([(ip, mac, name, daemons) for name, (ip, mac, daemons) in CHURN.items()] + [
    PHONE[:2] + ("phone", PHONE[2]),
    LEAVES[:2] + ("leaves", LEAVES[2]),
    REPLACED[:2] + ("replaced", REPLACED[2]),
    (lab.DNS_IP, "B8:27:EB:53:53:53", "dns", [("dns", {})]),
    (ROUTER, "00:08:9F:FE:FE:FE", "router", [http(80, "ipTIME A2004NS-R")]),
])
# Behind the router: the scanner sees no MAC of theirs.
ROUTED_DEVICES = [
    (ROUTED + ".20", "00:11:32:20:20:20", "routed-nas", [http(5000, "ROUTED-NAS")]),
    (ROUTED + ".30", "C0:56:E3:30:30:30", "routed-cam", [http(80, "ROUTED-CAM"), listen(554)]),
]
ROUTED_MOVE = (ROUTED + ".30", ROUTED + ".31")

VISIT_ID = r"^\d{8}-\d{6}-[0-9a-f]+$"
VISIT_TIME = r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$"
HANGUL = r"[\uac00-\ud7a3]"
# What the history file of a client looked like before visits were kept.
OLD_TIME = "2025-02-11 14:30"


def dashed(mac):
    return mac.replace(":", "-")


def by_ip(done):
    return {r["ip"]: r for r in done["rows"] or []}


def known(text):
    return text not in ("", "-")


def gone_text(row):
    """A gone device's entry, from the row it had: "<ip> (<mac>) <kind> ·
    <name> · <maker>", the parts not known left out."""
    head = row["ip"]
    if known(row["mac"]):
        head += " (%s)" % row["mac"]
    if known(row["kind"]):
        head += " " + row["kind"]
    return " · ".join([head] + [t for t in (row["host"], row["vendor"]) if known(t)])


def gone_dev(row):
    return {"ip": row["ip"], "mac": row["mac"], "kind": row["kind"], "host": row["host"],
            "vendor": row["vendor"], "label": ""}


def history_dir(session):
    """The program's own history folder (the application data folder's)."""
    return os.path.join(session.app.config_dir, "Lanvela", "history")


def program_dir(path):
    """A folder of this system as the program names it: under Wine through
    drive Z:, which is the root of this system in every prefix, so that
    programs of two prefixes share it."""
    if WINE:
        return "Z:" + path.replace("/", "\\")
    return path


def visit_files(folder, site):
    path = os.path.join(folder, site + ".visits")
    if not os.path.isdir(path):
        return set()
    return {n[:-len(".json")] for n in os.listdir(path) if n.endswith(".json")}


def stop(server):
    """Ends a fake device's listener at once, also the accept that waits on
    it (a close alone leaves that accept holding the address)."""
    try:
        server.sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    server.close()


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def print_rows(title, done):
    lines = ["%s (%s)" % (title, done["pc"]["site"])]
    lines += ["  %-14s %-18s %-22s %-8s %s" % (
        r["ip"], r["mac"], r["host"], r["change"] or "-", r.get("from") or "")
        for r in done["rows"] or []]
    print("\n".join(lines), file=sys.stderr, flush=True)


class Client:
    """A signed-in program and the requests of this feature."""

    def __init__(self, env=None):
        self.s = Session(env=env)

    def close(self):
        self.s.close()

    def survey(self, site, net):
        status, _, events = read_events(self.s.app, self.s.token, site, net)
        assert status == 200 and events and events[-1][0] == "done", (status, events[-1:])
        return json.loads(events[-1][1])

    def get(self, path, **query):
        query["t"] = self.s.token
        status, headers, body = self.s.app.request(
            "GET", path + "?" + urllib.parse.urlencode(query))
        assert status == 200, (status, body)
        assert headers["content-type"].startswith("application/json"), headers
        return json.loads(body)

    def label(self, ip, label, floor="", place=""):
        body = urllib.parse.urlencode(
            {"ip": ip, "label": label, "floor": floor, "place": place})
        _, headers, reply = self.s.app.request("POST", "/label?t=" + self.s.token, body)
        assert headers["content-type"].startswith("application/json"), (headers, reply)
        return json.loads(reply)

    def visits(self, site):
        reply = self.get("/visits", site=site)
        assert reply["ok"] and reply["site"] == site, reply
        return reply["visits"] or []


class Visits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = lab.Lab(DEVICES)
        try:
            cls.lab.route(ROUTER, ROUTED, ROUTED_DEVICES)
            cls.client = Client()
        except BaseException:
            cls.lab.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.lab.close()

    def lab_survey(self, site, net=NET):
        # Every MAC learnt anew: no stale entry speaks for a device.
        self.lab.flush_neighbours()
        return self.client.survey(site, net)

    def assertCounts(self, pc, new, chg, moved, gone):
        self.assertEqual((pc["newN"], pc["chgN"], pc["movedN"], pc["goneN"]),
                         (new, chg, moved, gone))

    def test_1_dhcp_churn_moves_devices_without_new_or_gone_ones(self):
        site = "churn"
        first = self.lab_survey(site)
        print_rows("before the addresses change", first)
        before = by_ip(first)
        for ip, mac, _ in CHURN.values():
            self.assertEqual(before[ip]["mac"], dashed(mac))
        self.assertFalse(first["pc"]["hasPrev"])
        self.assertEqual(first["pc"]["baseline"], "")
        self.assertRegex(first["pc"]["visit"], VISIT_ID)
        self.assertEqual({r["change"] for r in first["rows"]}, {""})
        # The technician names the Canon; the label follows it to its new address.
        labelled = self.client.label(CHURN["canon"][0], "접수 PC", "1층", "원무과 옆")
        self.assertTrue(labelled["ok"], labelled)
        self.assertEqual((labelled["row"]["ip"], labelled["row"]["label"],
                          labelled["row"]["floor"], labelled["row"]["place"]),
                         (CHURN["canon"][0], "접수 PC", "1층", "원무과 옆"))
        refused = self.client.label(FREE, "없는 장비")
        self.assertFalse(refused["ok"])
        self.assertTrue(refused["err"], refused)

        ip = {name: entry[0] for name, entry in CHURN.items()}
        moves = {ip["canon"]: ip["brother"], ip["brother"]: ip["canon"],
                 ip["nas"]: ip["desk"], ip["desk"]: ip["nas"], ip["rdp"]: FREE}
        self.lab.move(moves)
        second = self.lab_survey(site)
        print_rows("after the addresses change", second)
        after = by_ip(second)
        pc = second["pc"]

        self.assertEqual(sorted(after), sorted(moves.get(a, a) for a in before))
        moved_from = {moves[a]: a for a in moves}
        for row in second["rows"]:
            with self.subTest(ip=row["ip"]):
                old = before[moved_from.get(row["ip"], row["ip"])]
                self.assertEqual((row["mac"], row["host"], row["kind"]),
                                 (old["mac"], old["host"], old["kind"]))
                if row["ip"] in moved_from:
                    self.assertEqual((row["change"], row["from"]),
                                     ("IP변경", moved_from[row["ip"]]))
                else:
                    self.assertEqual((row["change"], row["from"]), ("", ""))
        self.assertCounts(pc, 0, 0, len(moves), 0)
        self.assertIsNone(pc["gone"])
        self.assertIsNone(pc["goneDev"])
        self.assertTrue(pc["hasPrev"])
        self.assertEqual(pc["baseline"], first["pc"]["visit"])
        self.assertEqual(pc["histWarn"], "")
        self.assertEqual({r["ip"]: r["label"] for r in second["rows"] if r["label"]},
                         {moves[ip["canon"]]: "접수 PC"})
        self.assertEqual((after[moves[ip["canon"]]]["floor"], after[moves[ip["canon"]]]["place"]),
                         ("1층", "원무과 옆"))

        # Both visits kept, newest first; the client's file is the latest
        # survey in the form it always had.
        visits = self.client.visits(site)
        self.assertEqual([v["id"] for v in visits], [pc["visit"], first["pc"]["visit"]])
        for v, done in zip(visits, (second, first)):
            self.assertRegex(v["time"], VISIT_TIME)
            self.assertEqual((v["range"], v["count"]),
                             (NET + ".1 ~ " + NET + ".254", len(done["rows"])))
        self.assertEqual(pc["prevTime"], visits[1]["time"][:16])
        folder = history_dir(self.client.s)
        self.assertEqual(visit_files(folder, site), {v["id"] for v in visits})
        stored = read_json(os.path.join(folder, site + ".visits", pc["visit"] + ".json"))
        self.assertEqual((stored["lanvelaVisit"], stored["id"], stored["site"], stored["time"],
                          stored["base"]), (1, pc["visit"], site, visits[0]["time"], NET))
        self.assertEqual([(d["ip"], d["mac"], d["host"]) for d in stored["devices"]],
                         [(r["ip"], r["mac"], r["host"]) for r in second["rows"]])
        latest = read_json(os.path.join(folder, site + ".json"))
        self.assertEqual(latest["time"], visits[0]["time"][:16])
        self.assertEqual([(d["ip"], d["mac"], d["kind"], d["host"]) for d in latest["devices"]],
                         [(r["ip"], r["mac"], r["kind"], r["host"]) for r in second["rows"]])
        self.assertIn(site, self.client.get("/clients")["clients"])

    def test_2_fallback_identity_on_the_wire(self):
        site = "fallback"
        first = self.lab_survey(site)
        before = by_ip(first)
        for ip, mac, _ in (PHONE, LEAVES, REPLACED):
            self.assertEqual(before[ip]["mac"], dashed(mac))
        self.assertEqual(before[PHONE[0]]["host"], "Galaxy-S23")

        # The phone makes up a new private MAC, at the same address and
        # with the same name; a PC leaves; the printer at .21 is replaced.
        self.lab.set_mac(PHONE[0], PHONE_NEW_MAC)
        self.lab.unplug(LEAVES[0])
        self.lab.set_mac(REPLACED[0], REPLACED_NEW_MAC)
        second = self.lab_survey(site)
        after = by_ip(second)
        pc = second["pc"]

        self.assertEqual(sorted(after), sorted(set(before) - {LEAVES[0]}))
        self.assertEqual(after[PHONE[0]]["mac"], dashed(PHONE_NEW_MAC))
        self.assertEqual(after[PHONE[0]]["change"], "")
        self.assertEqual(after[REPLACED[0]]["mac"], dashed(REPLACED_NEW_MAC))
        self.assertEqual((after[REPLACED[0]]["change"], after[REPLACED[0]]["from"]),
                         ("MAC변경", ""))
        self.assertEqual({r["ip"] for r in second["rows"] if r["change"]}, {REPLACED[0]})
        self.assertCounts(pc, 0, 1, 0, 1)
        left = before[LEAVES[0]]
        self.assertEqual(left["host"], "ubuntu-desk")
        self.assertEqual(pc["gone"], [gone_text(left)])
        self.assertEqual(pc["goneDev"], [gone_dev(left)])

    def test_3_routed_range_by_address_and_name(self):
        site = "routed"
        first = self.lab_survey(site, ROUTED)
        before = by_ip(first)
        self.assertEqual(sorted(before), sorted(ip for ip, _, _, _ in ROUTED_DEVICES))
        self.assertEqual({r["mac"] for r in first["rows"]}, {"-"})
        self.assertEqual(before[ROUTED_MOVE[0]]["host"], "ROUTED-CAM")

        # Without a MAC the camera at another address is another device.
        self.lab.move(dict([ROUTED_MOVE]))
        second = self.lab_survey(site, ROUTED)
        after = by_ip(second)
        pc = second["pc"]
        self.assertEqual(sorted(after), [ROUTED + ".20", ROUTED_MOVE[1]])
        self.assertEqual((after[ROUTED + ".20"]["change"], after[ROUTED_MOVE[1]]["change"]),
                         ("", "신규"))
        self.assertEqual(after[ROUTED_MOVE[1]]["host"], "ROUTED-CAM")
        self.assertEqual(after[ROUTED_MOVE[1]]["from"], "")
        self.assertCounts(pc, 1, 0, 0, 1)
        self.assertEqual(pc["gone"], [gone_text(before[ROUTED_MOVE[0]])])
        self.assertEqual(pc["goneDev"], [gone_dev(before[ROUTED_MOVE[0]])])

    def test_4_two_programs_share_one_history_folder(self):
        site = "공유의원"
        rounds = 20
        shared = tempfile.mkdtemp(prefix="lanvela-shared-")
        self.addCleanup(shutil.rmtree, shared, True)
        devices = [WebServer("127.0.0.%d" % n, 80, "<title>DEV-%d</title>" % n)
                   for n in (5, 6, 7, 8)] + [Listener("127.0.0.9", 9100)]
        for d in devices:
            self.addCleanup(stop, d)
        env = {"LANVELA_HISTORY_DIR": program_dir(shared)}
        a, b = Client(env), Client(env)
        self.addCleanup(a.close)
        self.addCleanup(b.close)

        dones = {a: [], b: []}

        def rounds_of(c):
            for _ in range(rounds):
                dones[c].append(c.survey(site, "127.0.0"))
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for f in [pool.submit(rounds_of, c) for c in (a, b)]:
                f.result()

        ids = [d["pc"]["visit"] for c in (a, b) for d in dones[c]]
        self.assertEqual(len(set(ids)), 2 * rounds, ids)
        for done in dones[a] + dones[b]:
            self.assertEqual(done["pc"]["histWarn"], "")
            self.assertEqual(sorted(by_ip(done)), ["127.0.0.%d" % n for n in (5, 6, 7, 8, 9)])
        self.assertEqual(visit_files(shared, site), set(ids))
        self.assertEqual(visit_files(history_dir(a.s), site), set())
        for c in (a, b):
            listed = c.visits(site)
            self.assertEqual({v["id"] for v in listed}, set(ids))
            times = [v["time"] for v in listed]
            self.assertEqual(times, sorted(times, reverse=True))
            self.assertEqual({v["count"] for v in listed}, {5})
        latest = read_json(os.path.join(shared, site + ".json"))
        self.assertEqual(latest["time"], a.visits(site)[0]["time"][:16])
        self.assertEqual([d["ip"] for d in latest["devices"]],
                         ["127.0.0.%d" % n for n in (5, 6, 7, 8, 9)])

        # Labels of different devices at once, from both programs: all kept.
        posts = [(a, "127.0.0.5", "접수"), (a, "127.0.0.6", "원장실"),
                 (b, "127.0.0.7", "2층 복합기"), (b, "127.0.0.8", "NAS")]
        start = threading.Barrier(len(posts))

        def post(c, ip, text):
            start.wait()
            return c.label(ip, text, "1층", text + " 옆")
        with concurrent.futures.ThreadPoolExecutor(len(posts)) as pool:
            replies = list(pool.map(lambda p: post(*p), posts))
        for reply, (_, ip, text) in zip(replies, posts):
            self.assertTrue(reply["ok"], reply)
            self.assertEqual((reply["row"]["ip"], reply["row"]["label"]), (ip, text))
        # The same device from both, one after the other: the later edit wins.
        self.assertTrue(a.label("127.0.0.9", "먼저", "1층", "창구")["ok"])
        time.sleep(1.1)
        self.assertTrue(b.label("127.0.0.9", "나중", "2층", "복도")["ok"])
        self.assertEqual(len(os.listdir(os.path.join(shared, site + ".labels"))), 6)
        want = {ip: (text, "1층", text + " 옆") for _, ip, text in posts}
        want["127.0.0.9"] = ("나중", "2층", "복도")
        for c in (a, b):
            rows = by_ip(c.survey(site, "127.0.0"))
            self.assertEqual({ip: (r["label"], r["floor"], r["place"]) for ip, r in rows.items()},
                             want)

    def test_5_unreachable_folder_waits_locally(self):
        site = "출장"
        base = tempfile.mkdtemp(prefix="lanvela-away-")
        self.addCleanup(shutil.rmtree, base, True)
        # A path below a regular file: not even root can make it.
        blocker = os.path.join(base, "share")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        shared = os.path.join(blocker, "history")
        devices = [WebServer("127.0.0.5", 80, "<title>DEV-5</title>")]
        for d in devices:
            self.addCleanup(stop, d)
        c = Client({"LANVELA_HISTORY_DIR": program_dir(shared)})
        self.addCleanup(c.close)

        away = c.survey(site, "127.0.0")
        self.assertEqual(sorted(by_ip(away)), ["127.0.0.5"])
        self.assertRegex(away["pc"]["histWarn"], HANGUL)
        self.assertEqual(visit_files(history_dir(c.s), site), {away["pc"]["visit"]})
        self.assertEqual([v["id"] for v in c.visits(site)], [away["pc"]["visit"]])

        os.remove(blocker)
        os.mkdir(blocker)
        back = c.survey(site, "127.0.0")
        pc = back["pc"]
        self.assertEqual(pc["histWarn"], "")
        self.assertEqual(visit_files(shared, site), {away["pc"]["visit"], pc["visit"]})
        self.assertEqual((pc["hasPrev"], pc["baseline"]), (True, away["pc"]["visit"]))
        self.assertEqual([v["id"] for v in c.visits(site)], [pc["visit"], away["pc"]["visit"]])

    def test_6_history_file_of_the_old_form_is_the_first_visit(self):
        site = "legacy"
        # What the lab holds now, surveyed under another client.
        now = self.lab_survey("legacy-now")["rows"]
        global_rows = [r for r in now if r["mac"] != "-" and not int(r["mac"][:2], 16) & 2]
        same, moved, replaced = global_rows[:3]
        old_ip = NET + ".201"
        gone = {"ip": NET + ".202", "mac": "00-11-22-33-44-55", "kind": "프린터",
                "host": "OLD-PRN"}
        devices = [
            {k: same[k] for k in ("ip", "mac", "kind", "host")},
            {"ip": old_ip, "mac": moved["mac"], "kind": moved["kind"], "host": moved["host"]},
            {"ip": replaced["ip"], "mac": "00-1B-2C-3D-4E-5F", "kind": replaced["kind"],
             "host": replaced["host"]},
            gone,
        ]
        folder = history_dir(self.client.s)
        with open(os.path.join(folder, site + ".json"), "w", encoding="utf-8") as f:
            json.dump({"time": OLD_TIME, "devices": devices}, f, ensure_ascii=False)

        done = self.lab_survey(site)
        pc = done["pc"]
        changes = {r["ip"]: (r["change"], r["from"]) for r in done["rows"]}
        want = {r["ip"]: ("신규", "") for r in now}
        want[same["ip"]] = ("", "")
        want[moved["ip"]] = ("IP변경", old_ip)
        want[replaced["ip"]] = ("MAC변경", "")
        self.assertEqual(changes, want)
        self.assertTrue(pc["hasPrev"])
        self.assertEqual(pc["prevTime"], OLD_TIME)
        self.assertCounts(pc, len(now) - 3, 1, 1, 1)
        self.assertEqual([(g["ip"], g["mac"], g["kind"], g["host"]) for g in pc["goneDev"]],
                         [(gone["ip"], gone["mac"], gone["kind"], gone["host"])])
        # The old form names no maker; one the program knows for the MAC
        # may follow.
        self.assertEqual(pc["gone"], [gone_text(dict(gone, vendor=pc["goneDev"][0]["vendor"]))])
        self.assertTrue(pc["gone"][0].startswith("10.77.0.202 (00-11-22-33-44-55) 프린터 · OLD-PRN"))

        visits = self.client.visits(site)
        self.assertEqual(len(visits), 2, visits)
        self.assertEqual(visits[0]["id"], pc["visit"])
        self.assertEqual(visits[1]["id"], pc["baseline"])
        self.assertTrue(visits[1]["time"].startswith(OLD_TIME), visits[1])
        self.assertEqual(visits[1]["count"], len(devices))

        # Compared again: with the old visit the same marks, with none no marks.
        again = self.client.get("/compare", visit=pc["baseline"])
        self.assertTrue(again["ok"], again)
        self.assertEqual({r["ip"]: (r["change"], r["from"]) for r in again["rows"]}, want)
        self.assertEqual(again["pc"]["goneN"], 1)
        bare = self.client.get("/compare", visit="")
        self.assertTrue(bare["ok"], bare)
        self.assertFalse(bare["pc"]["hasPrev"])
        self.assertEqual({r["change"] for r in bare["rows"]}, {""})
        self.assertEqual((bare["pc"]["newN"], bare["pc"]["goneN"], bare["pc"]["baseline"]),
                         (0, 0, ""))


if __name__ == "__main__":
    unittest.main()
