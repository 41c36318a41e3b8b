"""A whole survey of the lab of real devices (lab.py) over HTTP: the real
executable (or lanvela.exe under Wine) surveys 10.77.0, where Debian's own
daemons answer as PCs, printers, a NAS, a camera, a TV and phones do.

Runs inside scripts/netns-run.sh. The names the devices announce (SMB,
mDNS, SSDP, WS-Discovery, ONVIF, IPP) and the rows' "model" are checked
only with LANVELA_LAB_ANNOUNCED=1 (the default); 0 checks the rest.
LANVELA_LAB_NEIGHBOURS=0 leaves out what comes from the neighbour (ARP)
table: the MACs, their makers and the rows of devices without an open
port. Both builds check them by default: under Wine, whose arp -a prints
nothing, the table comes from the IP Helper API."""
import json
import os
import subprocess
import unittest

import lab
from lanvela_harness import App, WINE
from test_scan import read_events

ANNOUNCED = os.environ.get("LANVELA_LAB_ANNOUNCED", "1") == "1"
NEIGHBOURS = os.environ.get("LANVELA_LAB_NEIGHBOURS", "1") == "1"
ONVIF = os.path.exists(lab.ONVIF_RESPONDER)
MULTICAST = "239.255.255.250"
# The mDNS group: names are asked of each device by unicast.
MDNS = "224.0.0.251"
# Nothing routes there: every connection attempt fails at once.
UNROUTED = "10.78.0"

# One row per device, from the daemons' configurations in lab.py:
# ip, MAC as the row shows it, the maker the MAC registry names (None:
# not checked), open ports, Host, whether that Host needs an announced
# name, and "model".
# Host is the first of: NetBIOS name, SMB computer name, SNMP name,
# reverse DNS (the lab's DNS knows no name), announced name (mDNS without
# ".local", WS-Discovery computer, SSDP friendlyName, ONVIF name), page title.
# "model" is the maker and model text the device announces, "" for none.
ROWS = [
    # smbd netbios name (NetBIOS off); wsdd 0.7 calls itself maker "wsdd", model
    # "wsdd": a model that starts with its maker's name does not repeat it.
    ("10.77.0.11", "A4-BA-DB-11-22-11", "Dell", "445(SMB)",
     "DESK-11", True, "wsdd"),
    # nmbd: the NetBIOS name (under Wine, through the program's own UDP 137 request).
    ("10.77.0.12", "3C-52-82-12-34-12", "Hewlett Packard", "139(NetBIOS) 445(SMB)",
     "RECEPTION-PC", False, ""),
    # avahi host-name; ty= of _ipp._tcp and cupsd's make and model agree.
    ("10.77.0.20", "3C-2A-F4-1A-5B-7C", "Brother Industries", "631(IPP)",
     "BRN3C2AF41A5B7C", True, "Brother HL-L2350DW series"),
    # snmpd sysName.
    ("10.77.0.21", "00-00-85-21-43-65", "Canon", "9100(RAW-Print)",
     "CANON-3F", False, ""),
    # smbd netbios name before the mDNS name and the DSM page title;
    # _device-info._tcp model=.
    ("10.77.0.30", "00-11-32-30-AB-CD", "Synology", "445(SMB) 5000(DSM)",
     "DISKSTATION", True, "DS220+"),
    # ONVIF scopes name, mfr and hardware; the web page asks for a sign-in and has no title.
    ("10.77.0.40", "C0-56-E3-40-12-34", "Hangzhou Hikvision Digital Techn", "80(HTTP) 554(RTSP)",
     "IPC-Lobby", True, "HIKVISION DS-2CD2043G2-I"),
    # minidlna friendly_name; its manufacturer is fixed, modelName and modelNumber configured.
    ("10.77.0.50", "8C-71-F8-50-60-70", "Samsung Electronics", "-",
     "[TV] Samsung Q60 Series (55)", True, "Justin Maggard QN55Q60T 2020"),
    # The lab's DNS: NXDOMAIN for every name, listens on UDP only.
    ("10.77.0.53", "B8-27-EB-53-53-53", "Raspberry Pi Foundation", "-",
     "-", False, ""),
    # avahi host-name; _device-info._tcp model=. A private MAC: no maker checked.
    ("10.77.0.60", "5A-1C-3D-60-60-60", None, "-",
     "Kims-iPhone", True, "iPhone14,2"),
    # Says nothing: a row only through the ARP entry the sweep made.
    ("10.77.0.61", "9E-2B-4C-61-61-61", "(랜덤MAC)", "-",
     "-", False, ""),
    # avahi host-name (_workstation._tcp, _ssh._tcp).
    ("10.77.0.70", "9C-5C-8E-70-70-70", "ASUSTek Computer", "22(SSH)",
     "ubuntu-desk", True, ""),
    # The page title.
    ("10.77.0.254", "00-08-9F-FE-FE-FE", "EFM Networks", "80(HTTP)",
     "ipTIME A2004NS-R", False, ""),
]
# Rows whose announced fields come from the ONVIF responder alone.
ONVIF_ROWS = {"10.77.0.40"}


def iptables(*args):
    return subprocess.run(["iptables", "-w"] + list(args), check=True,
                          capture_output=True, text=True).stdout


def sent_to(group):
    """Packets counted by the OUTPUT rule for group."""
    for line in iptables("-L", "OUTPUT", "-v", "-x", "-n").splitlines():
        if group in line.split():
            return int(line.split()[0])
    raise AssertionError("no counter for %s" % group)


class LabSurvey(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = lab.Lab()
        try:
            for group in (MULTICAST, MDNS):
                iptables("-I", "OUTPUT", "-d", group, "-j", "ACCEPT")
            cls.app = App()
            cls.app.wait_url()
            cls.token = cls.app.login()
            cls.unrouted = cls.survey("랩밖", UNROUTED)
            cls.surveyed = cls.survey("랩", lab.NET)
        except BaseException:
            if hasattr(cls, "app"):
                cls.app.close()
            cls.lab.close()
            raise

    @classmethod
    def survey(cls, site, net):
        iptables("-Z", "OUTPUT")
        status, _, events = read_events(cls.app, cls.token, site, net)
        assert status == 200 and events and events[-1][0] == "done", (status, events[-1:])
        return json.loads(events[-1][1]), {g: sent_to(g) for g in (MULTICAST, MDNS)}

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.lab.stop_daemons()
        left = cls.lab.pids()
        cls.lab.close()
        names = subprocess.run(["ip", "netns", "list"], capture_output=True,
                               text=True).stdout
        assert not left, "daemons outlived the lab: %s" % left
        assert cls.lab.prefix + "-" not in names, names

    def test_every_device_is_a_row(self):
        done, _ = self.surveyed
        self.assertEqual(done["pc"]["base"], lab.NET)
        self.assertEqual([r["ip"] for r in done["rows"]],
                         [r[0] for r in ROWS if NEIGHBOURS or r[3] != "-"])

    def test_each_row_as_the_devices_are_configured(self):
        rows = {r["ip"]: r for r in self.surveyed[0]["rows"]}
        for ip, mac, maker, open_ports, host, announced, model in ROWS:
            if not NEIGHBOURS and open_ports == "-":
                continue
            with self.subTest(ip=ip):
                row = rows[ip]
                self.assertEqual(row["open"], open_ports)
                if NEIGHBOURS:
                    self.assertEqual(row["mac"], mac)
                if NEIGHBOURS and maker is not None:
                    self.assertTrue(row["vendor"].startswith(maker), row["vendor"])
                if ip in ONVIF_ROWS and not ONVIF:
                    continue
                if not announced or ANNOUNCED:
                    self.assertEqual(row["host"], host)
                if ANNOUNCED:
                    self.assertEqual(row.get("model"), model)

    def test_multicast_only_on_a_network_of_the_pc(self):
        done, sent = self.unrouted
        self.assertFalse(done["rows"])  # null or empty
        self.assertEqual(sent, {MULTICAST: 0, MDNS: 0})
        self.assertEqual(self.surveyed[1][MDNS], 0)
        if ANNOUNCED:
            self.assertGreater(self.surveyed[1][MULTICAST], 0)


if __name__ == "__main__":
    unittest.main()
