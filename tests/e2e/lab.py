"""A lab of real devices for whole surveys: one network namespace per device
on a bridge of the scanner's namespace, each running Debian's own daemons
(Samba, avahi-daemon, wsdd, minidlna, cupsd, snmpd) or a small Python
server, with a maker's MAC on its eth0.

The scanner side is the namespace the caller runs in (scripts/netns-run.sh):
br0 holds 10.77.0.1/24, an address that exists only here, and nothing has
a default route, so nothing leaves the lab. Lab() also gives the caller a
mount namespace of its own whose /etc/resolv.conf names the lab's DNS
device (NXDOMAIN for everything, so reverse lookups answer at once);
programs started afterwards inherit both.

    with Lab() as lab:
        ...survey 10.77.0...

Everything is removed on exit, also after a failure (and at interpreter
exit should the with statement be skipped). Needs root.

Between surveys the lab changes as a site does: move gives devices other
addresses (DHCP), set_mac another MAC (a new card, a phone's private
address), unplug takes one off the wire; route puts devices on a network
behind a lab router, where the scanner sees no MAC.

python3 lab.py serve-http|serve-listen|serve-dns ... runs the small
servers of the devices that have no daemon of their own.
"""
import atexit
import ctypes
import os
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ONVIF_RESPONDER = os.path.join(HERE, "onvif_responder.py")

NET = "10.77.0"
SCANNER = NET + ".1"
DNS_IP = NET + ".53"
BRIDGE = "br0"
READY_SECONDS = 20


# Device definitions. Each is (ip, mac, host name, daemons); a daemon is
# (kind, options). The kinds are the methods Lab._<kind>.
DEVICES = [
    # A Windows PC with NetBIOS off: SMB on 445 only, WS-Discovery.
    (NET + ".11", "A4:BA:DB:11:22:11", "DESK-11", [
        ("smbd", {"netbios": "DESK-11", "nmbd": False}),
        ("wsdd", {"name": "DESK-11", "workgroup": "WORKGROUP"}),
    ]),
    # A Windows PC with NetBIOS: nmbd answers node status on 137.
    (NET + ".12", "3C:52:82:12:34:12", "RECEPTION-PC", [
        ("smbd", {"netbios": "RECEPTION-PC", "nmbd": True}),
        ("nmbd", {}),
    ]),
    # An AirPrint printer without SNMP.
    (NET + ".20", "3C:2A:F4:1A:5B:7C", "BRN3C2AF41A5B7C", [
        ("cupsd", {"queue": "Brother_HL_L2350DW", "maker": "Brother",
                   "model": "HL-L2350DW series"}),
        ("avahi", {"services": [
            ("_ipp._tcp", 631, ["txtvers=1", "rp=ipp/print", "ty=Brother HL-L2350DW series",
                                "product=(Brother HL-L2350DW series)", "usb_MFG=Brother",
                                "usb_MDL=HL-L2350DW series", "pdl=application/pdf,image/urf",
                                "URF=W8,SRGB24,CP1,RS600"]),
        ]}),
    ]),
    # A printer that answers SNMP, with a raw print port.
    (NET + ".21", "00:00:85:21:43:65", "canon-3f", [
        ("snmpd", {"sysName": "CANON-3F",
                   "sysDescr": "Canon iR-ADV C3530 /P",
                   "sysObjectID": ".1.3.6.1.4.1.1602.4.7"}),
        ("listen", {"port": 9100}),
    ]),
    # A NAS: SMB, its DSM page, and what it announces by mDNS.
    (NET + ".30", "00:11:32:30:AB:CD", "DiskStation", [
        ("smbd", {"netbios": "DISKSTATION", "nmbd": False}),
        ("avahi", {"services": [
            ("_smb._tcp", 445, []),
            ("_afpovertcp._tcp", 548, []),
            ("_device-info._tcp", 9, ["model=DS220+"]),
        ]}),
        ("http", {"port": 5000, "title": "Synology DiskStation"}),
    ]),
    # An ONVIF camera: WS-Discovery, a web page behind Basic sign-in, RTSP.
    (NET + ".40", "C0:56:E3:40:12:34", "ipc-lobby", [
        ("onvif", {"name": "IPC-Lobby", "hardware": "DS-2CD2043G2-I", "mfr": "HIKVISION"}),
        ("http", {"port": 80, "status": 401, "title": "",
                  "headers": ['WWW-Authenticate: Basic realm="DS-2CD2043G2-I"',
                              "Server: Hikvision-Webs"]}),
        ("listen", {"port": 554}),
    ]),
    # A smart TV: a DLNA renderer that answers multicast M-SEARCH only.
    (NET + ".50", "8C:71:F8:50:60:70", "samsung-tv", [
        ("minidlna", {"friendly_name": "[TV] Samsung Q60 Series (55)",
                      "model_name": "QN55Q60T", "model_number": "2020"}),
    ]),
    # A phone with a private (random) MAC that answers mDNS.
    (NET + ".60", "5A:1C:3D:60:60:60", "Kims-iPhone", [
        ("avahi", {"services": [
            ("_companion-link._tcp", 49152, ["rpVr=360.4", "rpMd=iPhone14,2"]),
            ("_apple-mobdev2._tcp", 32498, []),
            ("_device-info._tcp", 9, ["model=iPhone14,2", "osxvers=21"]),
        ]}),
    ]),
    # A phone with a random MAC that announces nothing and listens nowhere.
    (NET + ".61", "9E:2B:4C:61:61:61", "silent-phone", []),
    # A Linux desktop announcing itself by mDNS, with SSH.
    (NET + ".70", "9C:5C:8E:70:70:70", "ubuntu-desk", [
        ("avahi", {"workstation": True, "services": [("_ssh._tcp", 22, [])]}),
        ("listen", {"port": 22}),
    ]),
    # The lab's DNS: NXDOMAIN for every question.
    (DNS_IP, "B8:27:EB:53:53:53", "dns", [("dns", {})]),
    # The router, with its sign-in page.
    (NET + ".254", "00:08:9F:FE:FE:FE", "router", [
        ("http", {"port": 80, "title": "ipTIME A2004NS-R"}),
    ]),
]


def run(*cmd, check=True):
    return subprocess.run(list(cmd), check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=30)


CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MS_BIND = 0x1000


MNT_DETACH = 2


def private_mounts():
    """Moves this process into a mount namespace of its own, private all
    the way down, so that what it mounts reaches no one else."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS)")
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise OSError(ctypes.get_errno(), "mount --make-rprivate /")
    return libc


def bind(libc, source, target):
    if libc.mount(source.encode(), target.encode(), None, MS_BIND, None) != 0:
        raise OSError(ctypes.get_errno(), "mount --bind %s %s" % (source, target))


# ---- readiness checks, from the scanner's side ----

def tcp_answers(ip, port):
    try:
        socket.create_connection((ip, port), timeout=0.5).close()
        return True
    except OSError:
        return False


def udp_answers(ip, port, request):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(0.5)
    try:
        s.sendto(request, (ip, port))
        return bool(s.recvfrom(4096)[0])
    except OSError:
        return False
    finally:
        s.close()


def dns_query(name, qtype, ident=0x4C56):
    q = b"".join(bytes([len(p)]) + p.encode() for p in name.rstrip(".").split(".")) + b"\0"
    return struct.pack(">HHHHHH", ident, 0, 1, 0, 0, 0) + q + struct.pack(">HH", qtype, 1)


def mdns_answers(ip, name, qtype):
    """A legacy unicast mDNS query (from an ephemeral port) that gets at
    least one answer record."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(0.5)
    try:
        s.sendto(dns_query(name, qtype), (ip, 5353))
        reply = s.recvfrom(4096)[0]
        return len(reply) >= 12 and struct.unpack(">H", reply[6:8])[0] > 0
    except OSError:
        return False
    finally:
        s.close()


NBSTAT = (b"\x4c\x56\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x20CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
          b"\x00\x00\x21\x00\x01")
SNMP_GET_SYSNAME = bytes.fromhex(
    "302902010104067075626c6963a01c020400000001020100020100"
    "300e300c06082b060102010105000500")


def bound_udp(ns, port):
    """Whether a UDP socket of namespace ns is bound to port."""
    out = run("ip", "netns", "exec", ns, "ss", "-Hlnu", "sport = :%d" % port, check=False)
    return bool(out.stdout.strip())


class Device:
    def __init__(self, n, ns, ip, mac, host, daemons):
        self.n, self.ns, self.ip, self.mac, self.host = n, ns, ip, mac, host
        self.daemons = daemons
        self.procs = []  # (kind, Popen), each the leader of its own session


class Lab:
    def __init__(self, devices=DEVICES):
        # Process ids repeat across PID namespaces (scripts/pidns-run.sh)
        # while namespace names are machine-wide: a random part too.
        self.prefix = "lvlab%d%s" % (os.getpid(), secrets.token_hex(2))
        self.dir = tempfile.mkdtemp(prefix="lanvela-lab-")
        self.devices = []
        self.bridge = False
        self.closed = False
        self.skipped = []  # daemons left out, as (ip, kind, why)
        self.resolv_bound = False
        atexit.register(self.close)
        # A TERM (a timed-out run) unwinds through the with statement and
        # atexit too, instead of leaving the daemons behind.
        if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
        try:
            self.libc = private_mounts()
            self._bridge()
            for n, (ip, mac, host, daemons) in enumerate(devices, 1):
                self._device(n, ip, mac, host, daemons)
            resolv = os.path.join(self.dir, "scanner-resolv.conf")
            with open(resolv, "w") as f:
                f.write("nameserver %s\noptions timeout:1 attempts:1\n" % DNS_IP)
            bind(self.libc, resolv, "/etc/resolv.conf")
            self.resolv_bound = True
            for d in self.devices:
                for kind, opts in d.daemons:
                    self._start(d, kind, opts)
            for d in self.devices:
                for kind, opts in d.daemons:
                    self._wait_ready(d, kind, opts)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def device(self, ip):
        return next(d for d in self.devices if d.ip == ip)

    # ---- the wire ----

    def _bridge(self):
        run("ip", "link", "add", BRIDGE, "type", "bridge", "stp_state", "0",
            "mcast_snooping", "0")
        self.bridge = True
        run("ip", "addr", "add", SCANNER + "/24", "dev", BRIDGE)
        run("ip", "link", "set", BRIDGE, "up")

    def _device(self, n, ip, mac, host, daemons):
        ns = "%s-%d" % (self.prefix, n)
        run("ip", "netns", "add", ns)
        d = Device(n, ns, ip, mac, host, daemons)
        self.devices.append(d)
        port = "lvv%d" % n
        run("ip", "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns)
        run("ip", "link", "set", port, "master", BRIDGE, "up")
        run("ip", "-n", ns, "link", "set", "eth0", "address", mac)
        run("ip", "-n", ns, "addr", "add", ip + "/24", "dev", "eth0")
        run("ip", "-n", ns, "link", "set", "eth0", "up")
        run("ip", "-n", ns, "link", "set", "lo", "up")
        d.dir = os.path.join(self.dir, "dev%d" % n)
        os.makedirs(d.dir)
        # smbd hangs on negotiate without a line for its own name.
        with open(os.path.join(d.dir, "hosts"), "w") as f:
            f.write("127.0.0.1\tlocalhost\n%s\t%s\n" % (ip, host))
        with open(os.path.join(d.dir, "resolv.conf"), "w") as f:
            f.write("nameserver %s\noptions timeout:1 attempts:1\n" % DNS_IP)

    # ---- daemons ----

    def _start(self, d, kind, opts):
        made = getattr(self, "_" + kind)(d, opts)
        if made is None:
            return
        command, binds = made
        lines = ["set -e", "mount -t tmpfs -o mode=755 lab-run /run",
                 "mkdir -p /run/samba /run/avahi-daemon /run/minidlna /run/cups /run/lock",
                 "hostname %s" % sh_quote(d.host),
                 "mount --bind %s /etc/hosts" % sh_quote(os.path.join(d.dir, "hosts")),
                 "mount --bind %s /etc/resolv.conf" % sh_quote(os.path.join(d.dir, "resolv.conf"))]
        for source, target in binds:
            lines.append("mount --bind %s %s" % (sh_quote(source), sh_quote(target)))
        lines.append("exec " + command)
        log = open(os.path.join(d.dir, kind + ".log"), "ab")
        proc = subprocess.Popen(
            ["ip", "netns", "exec", d.ns, "unshare", "--mount", "--uts", "--",
             "sh", "-c", "\n".join(lines)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        d.procs.append((kind, proc))

    def _write(self, d, name, text):
        path = os.path.join(d.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text).lstrip())
        return path

    def _smbd(self, d, o):
        s = os.path.join(d.dir, "samba")
        for sub in ("private", "lock", "state", "cache", "share"):
            os.makedirs(os.path.join(s, sub), exist_ok=True)
        netbios = ("disable netbios = no\n  smb ports = 445 139" if o["nmbd"]
                   else "disable netbios = yes\n  smb ports = 445")
        conf = self._write(d, "samba/smb.conf", """
            [global]
              netbios name = %s
              workgroup = WORKGROUP
              server string = %s
              server role = standalone server
              interfaces = eth0
              bind interfaces only = yes
              %s
              private dir = %s/private
              lock directory = %s/lock
              state directory = %s/state
              cache directory = %s/cache
              pid directory = /run/samba
              ncalrpc dir = /run/samba/ncalrpc
              log file = %s/log.%%m
              log level = 1
              load printers = no
              printing = bsd
              printcap name = /dev/null
              disable spoolss = yes
              map to guest = Bad User
              dns proxy = no
            [public]
              path = %s/share
              read only = yes
              guest ok = yes
            """ % (o["netbios"], o["netbios"], netbios, s, s, s, s, s, s))
        d.smb_conf = conf
        return "/usr/sbin/smbd --foreground --no-process-group -s %s" % sh_quote(conf), []

    def _nmbd(self, d, o):
        return "/usr/sbin/nmbd --foreground --no-process-group -s %s" % sh_quote(d.smb_conf), []

    def _wsdd(self, d, o):
        return "/usr/sbin/wsdd -4 -i eth0 -n %s -w %s" % (
            sh_quote(o["name"]), sh_quote(o["workgroup"])), []

    def _avahi(self, d, o):
        services = os.path.join(d.dir, "avahi-services")
        os.makedirs(services, exist_ok=True)
        for i, (stype, port, txt) in enumerate(o["services"]):
            records = "".join("    <txt-record>%s</txt-record>\n" % xml_escape(t) for t in txt)
            with open(os.path.join(services, "s%d.service" % i), "w") as f:
                f.write('<?xml version="1.0" standalone="no"?>\n'
                        '<!DOCTYPE service-group SYSTEM "avahi-service.dtd">\n'
                        '<service-group>\n  <name replace-wildcards="yes">%%h</name>\n'
                        '  <service>\n    <type>%s</type>\n    <port>%d</port>\n%s'
                        '  </service>\n</service-group>\n' % (stype, port, records))
        conf = self._write(d, "avahi-daemon.conf", """
            [server]
            host-name=%s
            use-ipv4=yes
            use-ipv6=no
            allow-interfaces=eth0
            enable-dbus=no
            ratelimit-interval-usec=1000000
            ratelimit-burst=1000
            [wide-area]
            enable-wide-area=no
            [publish]
            publish-addresses=yes
            publish-hinfo=no
            publish-workstation=%s
            publish-domain=no
            [reflector]
            enable-reflector=no
            """ % (d.host, "yes" if o.get("workstation") else "no"))
        return ("/usr/sbin/avahi-daemon -f %s --no-drop-root --no-chroot --no-rlimits"
                % sh_quote(conf), [(services, "/etc/avahi/services")])

    def _cupsd(self, d, o):
        root = os.path.join(d.dir, "cups")
        for sub in ("ppd", "state", "cache", "spool", "tmp", "log"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        make_model = "%s %s" % (o["maker"], o["model"])
        q = o["queue"]
        self._write(d, "cups/cupsd.conf", """
            LogLevel warn
            Listen localhost:631
            Listen %s:631
            Browsing No
            BrowseLocalProtocols none
            DefaultAuthType None
            WebInterface No
            <Location />
              Order allow,deny
              Allow all
            </Location>
            <Policy default>
              <Limit All>
                Order deny,allow
              </Limit>
            </Policy>
            """ % d.ip)
        self._write(d, "cups/cups-files.conf", """
            ServerRoot %s
            StateDir %s/state
            CacheDir %s/cache
            RequestRoot %s/spool
            TempDir %s/tmp
            AccessLog %s/log/access_log
            ErrorLog %s/log/error_log
            PageLog %s/log/page_log
            """ % ((root,) * 8))
        self._write(d, "cups/printers.conf", """
            <DefaultPrinter %s>
            PrinterId 1
            UUID urn:uuid:3c2af41a-5b7c-4e6f-8a1b-2c3d4e5f6a7b
            Info %s
            MakeModel %s
            DeviceURI socket://127.0.0.1:9100
            State Idle
            StateTime 0
            Type 4
            Accepting Yes
            Shared Yes
            ErrorPolicy retry-job
            OpPolicy default
            </DefaultPrinter>
            """ % (q, make_model, make_model))
        self._write(d, "cups/ppd/%s.ppd" % q, """
            *PPD-Adobe: "4.3"
            *FormatVersion: "4.3"
            *FileVersion: "1.0"
            *LanguageVersion: English
            *LanguageEncoding: ISOLatin1
            *PCFileName: "LAB.PPD"
            *Manufacturer: "%s"
            *Product: "(%s)"
            *ModelName: "%s"
            *ShortNickName: "%s"
            *NickName: "%s"
            *PSVersion: "(3010.000) 0"
            *LanguageLevel: "3"
            *ColorDevice: False
            *DefaultColorSpace: Gray
            *FileSystem: False
            *Throughput: "30"
            *LandscapeOrientation: Plus90
            *TTRasterizer: Type42
            *OpenUI *PageSize: PickOne
            *DefaultPageSize: A4
            *PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
            *CloseUI: *PageSize
            *OpenUI *PageRegion: PickOne
            *DefaultPageRegion: A4
            *PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
            *CloseUI: *PageRegion
            *DefaultImageableArea: A4
            *ImageableArea A4/A4: "18 36 577 806"
            *DefaultPaperDimension: A4
            *PaperDimension A4/A4: "595 842"
            """ % (o["maker"], o["model"], make_model, make_model, make_model))
        return "/usr/sbin/cupsd -f -c %s/cupsd.conf -s %s/cups-files.conf" % (
            sh_quote(root), sh_quote(root)), []

    def _minidlna(self, d, o):
        media = os.path.join(d.dir, "media")
        db = os.path.join(d.dir, "minidlna")
        os.makedirs(media, exist_ok=True)
        os.makedirs(db, exist_ok=True)
        conf = self._write(d, "minidlna.conf", """
            network_interface=eth0
            port=8200
            media_dir=%s
            db_dir=%s
            log_dir=%s
            friendly_name=%s
            model_name=%s
            model_number=%s
            serial=5060708090
            uuid=4d696e69-444c-164e-9d41-8c71f8506070
            inotify=no
            notify_interval=30
            """ % (media, db, db, o["friendly_name"], o["model_name"], o["model_number"]))
        return "/usr/sbin/minidlnad -S -f %s -P /run/minidlna/minidlna.pid" % sh_quote(conf), []

    def _snmpd(self, d, o):
        conf = self._write(d, "snmpd.conf", """
            agentAddress udp:%s:161
            rocommunity public %s.0/24
            sysName %s
            sysDescr %s
            sysObjectID %s
            sysLocation 3F
            sysContact admin
            sysServices 72
            """ % (d.ip, NET, o["sysName"], o["sysDescr"], o["sysObjectID"]))
        persistent = os.path.join(d.dir, "snmp")
        os.makedirs(persistent, exist_ok=True)
        return ("env MIBS= SNMP_PERSISTENT_DIR=%s /usr/sbin/snmpd -f -Lo -C -c %s -I -smux"
                % (sh_quote(persistent), sh_quote(conf)), [])

    def _onvif(self, d, o):
        if not os.path.exists(ONVIF_RESPONDER):
            self.skipped.append((d.ip, "onvif", "no %s" % ONVIF_RESPONDER))
            return None
        return "%s %s --address %s --name %s --hardware %s --mfr %s" % (
            sh_quote(sys.executable), sh_quote(ONVIF_RESPONDER), d.ip, sh_quote(o["name"]),
            sh_quote(o["hardware"]), sh_quote(o["mfr"])), []

    def _serve(self, d, *args):
        return " ".join(sh_quote(a) for a in
                        [sys.executable, os.path.abspath(__file__)] + list(args)), []

    def _http(self, d, o):
        args = ["serve-http", d.ip, str(o["port"]), str(o.get("status", 200)), o["title"]]
        return self._serve(d, *(args + o.get("headers", [])))

    def _listen(self, d, o):
        return self._serve(d, "serve-listen", d.ip, str(o["port"]))

    def _dns(self, d, o):
        return self._serve(d, "serve-dns", d.ip)

    # ---- readiness ----

    def _ready(self, d, kind, o):
        ip = d.ip
        if kind == "smbd":
            return tcp_answers(ip, 445)
        if kind == "nmbd":
            return udp_answers(ip, 137, NBSTAT)
        if kind == "wsdd":
            return tcp_answers(ip, 5357) and bound_udp(d.ns, 3702)
        if kind == "avahi":
            checks = [(d.host + ".local", 1)] + [
                ("%s.local" % t, 12) for t, _, _ in o["services"]]
            return all(mdns_answers(ip, name, qtype) for name, qtype in checks)
        if kind == "cupsd":
            return tcp_answers(ip, 631)
        if kind == "minidlna":
            return tcp_answers(ip, 8200) and bound_udp(d.ns, 1900)
        if kind == "snmpd":
            return udp_answers(ip, 161, SNMP_GET_SYSNAME)
        if kind == "onvif":
            return bound_udp(d.ns, 3702)
        if kind in ("http", "listen"):
            return tcp_answers(ip, o["port"])
        if kind == "dns":
            return udp_answers(ip, 53, dns_query("1.0.77.10.in-addr.arpa", 12))
        raise AssertionError(kind)

    def _wait_ready(self, d, kind, o):
        proc = next((p for k, p in d.procs if k == kind), None)
        if proc is None:
            return
        deadline = time.monotonic() + READY_SECONDS
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                break
            if self._ready(d, kind, o):
                return
            time.sleep(0.2)
        with open(os.path.join(d.dir, kind + ".log"), errors="replace") as f:
            log = f.read()[-2000:]
        raise AssertionError("%s on %s (%s) is not ready (exit %s): %s" % (
            kind, d.ip, d.ns, proc.poll(), log))

    # ---- changes between surveys ----

    def flush_neighbours(self, *ips):
        """The scanner forgets the neighbour entries of ips (every entry of
        the lab when none is given), so that the next survey learns each
        MAC anew instead of trusting a stale entry; the routers of routed
        networks forget theirs too."""
        if not ips:
            run("ip", "neigh", "flush", "dev", BRIDGE)
        for ip in ips:
            run("ip", "neigh", "flush", "to", ip, "dev", BRIDGE)
        for router in {d.router for d in self.devices if getattr(d, "router", None)}:
            run("ip", "-n", router, "neigh", "flush", "dev", BRIDGE)

    def stop_device(self, d):
        """Ends d's daemons (as stop_daemons does for all)."""
        for _, p in d.procs:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for _, p in d.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        for _ in range(50):
            left = run("ip", "netns", "pids", d.ns, check=False).stdout.split()
            if not left:
                break
            for pid in left:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)
        d.procs = []

    def start_device(self, d):
        """Starts d's daemons again, at its address now, and waits until
        they answer."""
        for kind, opts in d.daemons:
            self._start(d, kind, opts)
        for kind, opts in d.daemons:
            self._wait_ready(d, kind, opts)

    def move(self, moves):
        """Gives devices other addresses on their network, all at once, so
        that devices can swap: moves maps a device (or its address) to its
        new address. Their daemons, bound to the old addresses, start again
        on the new ones, and the scanner forgets both addresses' MACs."""
        moves = [(d if isinstance(d, Device) else self.device(d), ip)
                 for d, ip in dict(moves).items()]
        for d, _ in moves:
            self.stop_device(d)
        for d, _ in moves:
            run("ip", "-n", d.ns, "addr", "del", d.ip + "/24", "dev", "eth0")
        old = [d.ip for d, _ in moves]
        for d, ip in moves:
            run("ip", "-n", d.ns, "addr", "add", ip + "/24", "dev", "eth0")
            if getattr(d, "gateway", None):
                # Gone with the old address.
                run("ip", "-n", d.ns, "route", "add", "default", "via", d.gateway)
            d.ip = ip
            with open(os.path.join(d.dir, "hosts"), "w") as f:
                f.write("127.0.0.1\tlocalhost\n%s\t%s\n" % (ip, d.host))
        self.flush_neighbours(*(old + [ip for _, ip in moves]))
        for d, _ in moves:
            self.start_device(d)

    def set_mac(self, d, mac):
        """Gives d's eth0 another MAC (a new network card, a phone's new
        private address); the scanner forgets the old one."""
        d = d if isinstance(d, Device) else self.device(d)
        run("ip", "-n", d.ns, "link", "set", "eth0", "address", mac)
        d.mac = mac
        self.flush_neighbours(d.ip)

    def unplug(self, d):
        """Takes d off the wire: its daemons end and its eth0 goes down."""
        d = d if isinstance(d, Device) else self.device(d)
        self.stop_device(d)
        run("ip", "-n", d.ns, "link", "set", "eth0", "down")
        self.flush_neighbours(d.ip)

    def route(self, router_ip, net, devices):
        """A routed network behind the lab device at router_ip: a bridge in
        its namespace holding <net>.254/24, forwarding between the two
        networks, and on it devices as in DEVICES (their addresses in net),
        whose default route is the router. The scanner reaches net through
        the router, so it learns none of their MACs. Call before the
        survey; the devices are the lab's and are removed with it."""
        router = self.device(router_ip)
        gateway = net + ".254"
        run("ip", "-n", router.ns, "link", "add", BRIDGE, "type", "bridge", "stp_state", "0")
        run("ip", "-n", router.ns, "addr", "add", gateway + "/24", "dev", BRIDGE)
        run("ip", "-n", router.ns, "link", "set", BRIDGE, "up")
        run("ip", "netns", "exec", router.ns, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        run("ip", "route", "replace", net + ".0/24", "via", router_ip, "dev", BRIDGE)
        made = []
        for ip, mac, host, daemons in devices:
            n = len(self.devices) + 1
            ns = "%s-%d" % (self.prefix, n)
            run("ip", "netns", "add", ns)
            d = Device(n, ns, ip, mac, host, daemons)
            d.router, d.gateway = router.ns, gateway
            self.devices.append(d)
            port = "lvv%d" % n
            run("ip", "-n", router.ns, "link", "add", port, "type", "veth",
                "peer", "name", "eth0", "netns", ns)
            run("ip", "-n", router.ns, "link", "set", port, "master", BRIDGE, "up")
            run("ip", "-n", ns, "link", "set", "eth0", "address", mac)
            run("ip", "-n", ns, "addr", "add", ip + "/24", "dev", "eth0")
            run("ip", "-n", ns, "link", "set", "eth0", "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "-n", ns, "route", "add", "default", "via", gateway)
            d.dir = os.path.join(self.dir, "dev%d" % n)
            os.makedirs(d.dir)
            with open(os.path.join(d.dir, "hosts"), "w") as f:
                f.write("127.0.0.1\tlocalhost\n%s\t%s\n" % (ip, host))
            with open(os.path.join(d.dir, "resolv.conf"), "w") as f:
                f.write("nameserver %s\noptions timeout:1 attempts:1\n" % DNS_IP)
            made.append(d)
        for d in made:
            self.start_device(d)
        return made

    # ---- teardown ----

    def pids(self):
        """The processes still in each device namespace, by namespace."""
        left = {}
        for d in self.devices:
            out = run("ip", "netns", "pids", d.ns, check=False).stdout.split()
            if out:
                left[d.ns] = [int(p) for p in out]
        return left

    def stop_daemons(self):
        """Ends every daemon by its process group: TERM, then KILL for what
        is left after a grace period."""
        procs = [p for d in self.devices for _, p in d.procs]
        for p in procs:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        for p in procs:
            try:
                p.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        # Anything that left its group (a daemon's own session) still lives
        # in the device's namespace, and only ours live there.
        for _ in range(50):
            left = self.pids()
            if not left:
                break
            for pids in left.values():
                for pid in pids:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            time.sleep(0.1)
        for d in self.devices:
            d.procs = []

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            self.stop_daemons()
        finally:
            for d in self.devices:
                if not run("ip", "netns", "pids", d.ns, check=False).stdout.split():
                    run("ip", "netns", "del", d.ns, check=False)
            if self.bridge:
                run("ip", "link", "del", BRIDGE, check=False)
            # So that another lab of this process can bind its own.
            if self.resolv_bound:
                self.libc.umount2(b"/etc/resolv.conf", MNT_DETACH)
            shutil.rmtree(self.dir, ignore_errors=True)


def sh_quote(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ---- the small servers ----

def serve_http(ip, port, status, title, *headers):
    """Answers every request with one page: status, a title (none when
    empty) and the extra header lines."""
    import http.server
    body = (("<html><head><title>%s</title></head><body></body></html>" % title)
            if title else "<html><body></body></html>").encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(int(status))
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            for h in headers:
                name, _, value = h.partition(":")
                self.send_header(name.strip(), value.strip())
            self.end_headers()
            self.wfile.write(body)

        do_POST = do_HEAD = do_GET

        def version_string(self):
            return next((h.partition(":")[2].strip() for h in headers
                         if h.lower().startswith("server:")), "lab-httpd")

        def log_message(self, *args):
            pass

    http.server.ThreadingHTTPServer((ip, int(port)), Handler).serve_forever()


def serve_listen(ip, port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ip, int(port)))
    s.listen(64)
    while True:
        conn, _ = s.accept()
        conn.close()


def serve_dns(ip):
    """NXDOMAIN for every question, at once."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 53))
    while True:
        req, peer = s.recvfrom(4096)
        if len(req) < 12:
            continue
        ident, flags, qd = struct.unpack(">HHH", req[:6])
        end = 12
        while end < len(req) and req[end] != 0:
            end += req[end] + 1
        question = req[12:end + 5] if qd == 1 else b""
        reply_flags = 0x8000 | (flags & 0x7900) | 0x0080 | 3
        s.sendto(struct.pack(">HHHHHH", ident, reply_flags, 1 if question else 0, 0, 0, 0)
                 + question, peer)


if __name__ == "__main__":
    servers = {"serve-http": serve_http, "serve-listen": serve_listen, "serve-dns": serve_dns}
    servers[sys.argv[1]](*sys.argv[2:])
