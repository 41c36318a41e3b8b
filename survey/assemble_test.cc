// Runs inside the namespace of scripts/netns-run.sh, so the probes of the
// integration test reach nothing outside loopback.
#include "survey/assemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "base/devicetext.h"
#include "base/text.h"
#include "identify/vendor.h"
#include "platform/env.h"

namespace lanvela {
namespace {


struct Loaded : ::testing::Environment {
  void SetUp() override { loadOUI(); }
};
[[maybe_unused]] const auto* const kLoaded =
    ::testing::AddGlobalTestEnvironment(new Loaded);

PCInfo header(std::string ip = "192.168.0.10", std::string gateway = "192.168.0.1") {
  PCInfo pc;
  pc.IP = std::move(ip);
  pc.Gateway = std::move(gateway);
  return pc;
}

const Row& rowOf(const std::vector<Row>& rows, const std::string& ip) {
  for (const Row& r : rows)
    if (r.IP == ip) return r;
  static Row none;
  ADD_FAILURE() << "no row " << ip;
  return none;
}

// What the probes found in the tests' tables, address to answer, and what
// each device announced.
struct NameMaps {
  std::map<std::string, std::string> dns, netbios, snmpName, snmpDescr, title;
  std::map<std::string, Announcements> announced;
};

IPv4 ip(const std::string& text) { return platform::parseDottedIPv4(text).value(); }

OpenPortMap portsAt(const std::map<std::string, std::vector<int>>& byText) {
  OpenPortMap open;
  for (const auto& [text, ports] : byText) open[ip(text)] = ports;
  return open;
}

// The rows of hosts whose probes answered as names says.
std::vector<Row> buildRows(const std::vector<std::string>& hosts, const ArpTable& arp,
                           const OpenPortMap& open, const NameMaps& names, const PCInfo& pc) {
  std::vector<IPv4> addresses;
  for (const std::string& h : hosts) addresses.push_back(ip(h));
  std::vector<HostFacts> facts = hostFacts(addresses, arp, open);
  auto take = [](const std::map<std::string, std::string>& m, const std::string& ip,
                 std::string& field) {
    if (auto it = m.find(ip); it != m.end()) field = it->second;
  };
  for (HostFacts& h : facts) {
    if (auto it = names.announced.find(h.IP); it != names.announced.end()) h.Said = it->second;
    take(names.dns, h.IP, h.DNS);
    take(names.netbios, h.IP, h.NetBIOS);
    take(names.snmpName, h.IP, h.SnmpName);
    take(names.snmpDescr, h.IP, h.SnmpDescr);
    take(names.title, h.IP, h.Said.web.title);
  }
  return buildRows(facts, pc);
}

TEST(DnsLabel, FirstLabelWithoutTrailingDots) {
  EXPECT_EQ(dnsLabel("host.office.local."), "host");
  EXPECT_EQ(dnsLabel("host.."), "host");
  EXPECT_EQ(dnsLabel(".hidden.local"), ".hidden.local");  // a leading dot is no cut
  EXPECT_EQ(dnsLabel("plain"), "plain");
  EXPECT_EQ(dnsLabel("..."), "");
}

TEST(BuildRows, PrecedenceRules) {
  // Synology 00-11-32, HP 00-01-E6, Intel F0-D5-BF, random DA-A1-19.
  ArpTable arp = {{"192.168.0.1", "00-11-32-00-00-01"},
                  {"192.168.0.4", "DA-A1-19-00-00-04"},
                  {"192.168.0.7", "F0-D5-BF-00-00-07"},
                  {"192.168.0.8", "FC-FF-FF-00-00-08"}};
  OpenPortMap open = portsAt({{"192.168.0.1", {80, 445}},
                      {"192.168.0.2", {9100}},
                      {"192.168.0.3", {80, 23, 21}},
                      {"192.168.0.4", {80}},
                      {"192.168.0.5", {}},
                      {"192.168.0.10", {3389, 445, 139}},
                      {"192.168.0.11", {445}},
                      {"192.168.0.12", {80}}});
  NameMaps names;
  names.netbios = {{"192.168.0.10", "DESK-10"}};
  names.snmpName = {{"192.168.0.10", "snmp-name"}, {"192.168.0.2", "prn"}};
  names.dns = {{"192.168.0.2", "dnsname"}, {"192.168.0.7", "pc7"}};
  names.title = {{"192.168.0.3", "Web Console"},
                 {"192.168.0.4", "Synology DiskStation"},
                 {"192.168.0.11", "Synology DiskStation"},
                 {"192.168.0.12", "TP-LINK Wireless Router"}};
  names.snmpDescr = {{"192.168.0.3", "HP LaserJet 400 M401dn"},
                     {"192.168.0.12", "KYOCERA ECOSYS M2040dn Ver. 2.1 Printing System"},
                     {"192.168.0.4", "Canon iR-ADV"}};
  std::vector<std::string> hosts;
  for (auto& [address, p] : open) hosts.push_back(platform::dottedText(address));
  hosts.push_back("192.168.0.7");
  hosts.push_back("192.168.0.8");
  std::vector<Row> rows = buildRows(hosts, arp, open, names, header());

  // Sorted by last octet, not as text.
  std::vector<std::string> order;
  for (const Row& r : rows) order.push_back(r.IP);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "192.168.0.1", "192.168.0.2", "192.168.0.3", "192.168.0.4",
                       "192.168.0.5", "192.168.0.7", "192.168.0.8", "192.168.0.10",
                       "192.168.0.11", "192.168.0.12"}));
  EXPECT_EQ(rowOf(rows, "192.168.0.3").Ports, (std::vector<int>{21, 23, 80}));  // sorted

  struct Want {
    const char* ip;
    const char* mac;
    const char* vendor;
    const char* kind;
    const char* os;
    const char* open;
    const char* warn;
    const char* host;
    const char* stat;
    const char* note;
    int64_t last;
  } want[] = {
      // Gateway with 445: the port rule wins; the note still says gateway.
      {"192.168.0.1", "00-11-32-00-00-01", "Synology", "PC/윈도우", "Windows",
       "80(HTTP) 445(SMB)", "", "-", "응답", "게이트웨이", 1},
      {"192.168.0.2", "-", "-", "프린터", "-", "9100(RAW-Print)", "", "prn", "응답", "", 2},
      // Kind 기타 + LaserJet description → 프린터(SNMP); the title then no
      // longer changes the kind, and the SNMP text fills the vendor first.
      {"192.168.0.3", "-", "HP LaserJet 400 M401dn (SNMP)", "프린터(SNMP)", "-",
       "21(FTP) 23(Telnet) 80(HTTP)", "FTP(21),Telnet(23)", "Web Console", "응답", "", 3},
      // A random MAC stays the vendor whatever SNMP or the page say.
      {"192.168.0.4", "DA-A1-19-00-00-04", "(랜덤MAC)", "모바일(랜덤MAC)", "-", "80(HTTP)",
       "", "Synology DiskStation", "응답", "", 4},
      {"192.168.0.5", "-", "-", "기타", "-", "-", "", "-", "ARP만", "", 5},
      {"192.168.0.7", "F0-D5-BF-00-00-07", "Intel Corporate", "PC(추정)", "-", "-", "",
       "pc7", "ARP만", "", 7},
      {"192.168.0.8", "FC-FF-FF-00-00-08", "-", "기타", "-", "-", "", "-", "ARP만", "", 8},
      // NetBIOS before SNMP name; the PC's own address.
      {"192.168.0.10", "-", "-", "PC(원격데스크톱)", "Windows",
       "139(NetBIOS) 445(SMB) 3389(RDP)", "RDP(3389)", "DESK-10", "응답", "이 PC", 10},
      // PC/윈도우 refined by a title naming Synology.
      {"192.168.0.11", "-", "Synology DiskStation (웹)", "NAS", "Windows", "445(SMB)", "",
       "Synology DiskStation", "응답", "", 11},
      // The 28-byte cut ends in a blank that the trim removes; the SNMP
      // rule runs before the title's and leaves no 기타 for it.
      {"192.168.0.12", "-", "KYOCERA ECOSYS M2040dn Ver. (SNMP)", "프린터(SNMP)", "-",
       "80(HTTP)", "", "TP-LINK Wireless Router", "응답", "", 12},
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (const auto& w : want) {
    const Row& r = rowOf(rows, w.ip);
    EXPECT_EQ(r.MAC, w.mac) << w.ip;
    EXPECT_EQ(r.Vendor, w.vendor) << w.ip;
    EXPECT_EQ(r.Kind, w.kind) << w.ip;
    EXPECT_EQ(r.OS, w.os) << w.ip;
    EXPECT_EQ(r.Open, w.open) << w.ip;
    EXPECT_EQ(r.Warn, w.warn) << w.ip;
    EXPECT_EQ(r.Host, w.host) << w.ip;
    EXPECT_EQ(r.Stat, w.stat) << w.ip;
    EXPECT_EQ(r.Note, w.note) << w.ip;
    EXPECT_EQ(r.Change, "") << w.ip;
    EXPECT_EQ(r.Last, w.last) << w.ip;
  }
}

TEST(BuildRows, OwnAddressThatIsAlsoTheGateway) {
  OpenPortMap open = portsAt({{"10.0.0.1", {80}}});
  std::vector<Row> rows = buildRows({"10.0.0.1"}, {}, open, {}, header("10.0.0.1", "10.0.0.1"));
  EXPECT_EQ(rows[0].Note, "이 PC");
  EXPECT_EQ(rows[0].Kind, "공유기/게이트웨이");  // the gateway flag reached classify
}

TEST(BuildRows, TitleOnlyHostAndUnknownTitleKind) {
  OpenPortMap open = portsAt({{"10.0.0.5", {445}}});
  NameMaps names;
  names.title = {{"10.0.0.5", "Welcome"}};
  std::vector<Row> rows = buildRows({"10.0.0.5"}, {}, open, names, header("", "-"));
  EXPECT_EQ(rows[0].Host, "Welcome");
  EXPECT_EQ(rows[0].Kind, "PC/윈도우");
  EXPECT_EQ(rows[0].Vendor, "Welcome (웹)");
  EXPECT_EQ(rows[0].Note, "");
}

// What devices announce: where it stands in the name order, the model, an
// announced maker for an unknown or random MAC, and the kinds it decides
// only where the port and vendor rules leave 기타 or a guess.
TEST(BuildRows, AnnouncedNamesModelsMakersAndKinds) {
  // Brother 00-80-77, Intel F0-D5-BF, random DA-A1-19, unknown FC-FF-FF.
  ArpTable arp = {{"10.0.0.2", "FC-FF-FF-00-00-02"}, {"10.0.0.3", "DA-A1-19-00-00-03"},
                  {"10.0.0.4", "F0-D5-BF-00-00-04"}, {"10.0.0.5", "FC-FF-FF-00-00-05"},
                  {"10.0.0.6", "FC-FF-FF-00-00-06"}, {"10.0.0.7", "FC-FF-FF-00-00-07"},
                  {"10.0.0.8", "FC-FF-FF-00-00-08"}, {"10.0.0.9", "00-80-77-00-00-09"}};
  OpenPortMap open = portsAt({{"10.0.0.1", {445, 3389}}, {"10.0.0.2", {631}},
                      {"10.0.0.4", {445, 139}}, {"10.0.0.5", {80}},
                      {"10.0.0.6", {445, 5000}}, {"10.0.0.7", {80}},
                      {"10.0.0.10", {445}}});
  NameMaps names;
  auto& a = names.announced;
  // A Windows PC without NetBIOS: the SMB name, the Windows version.
  a["10.0.0.1"].smb = {"DESK-11", "desk-11.corp.local", "CORP", "10.0.19041"};
  // An AirPrint printer: IPP before mDNS for the model, mDNS for name and maker.
  a["10.0.0.2"].ipp = {"Brother HL-L2350DW series", "", "HL-L2350DW"};
  a["10.0.0.2"].mdns = {"BRN3C2AF41A", {"_ipp._tcp", "_http._tcp"}, "Brother", "HL-L2350DW"};
  // A phone with a random MAC: the announced name; Apple services leave the
  // random-MAC kind, which is no guess.
  a["10.0.0.3"].mdns = {"Kims-iPhone", {"_companion-link._tcp"}, "", "iPhone14,2"};
  // The PC's SMB name comes after NetBIOS; Samba's build-0 version is no model.
  a["10.0.0.4"].smb = {"FILES", "files", "WG", "6.1.0"};
  names.netbios = {{"10.0.0.4", "FILESERVER"}};
  // A camera: the ONVIF name comes before the page title, its maker before
  // the title's vendor text.
  a["10.0.0.5"].multicast.onvifCamera = true;
  a["10.0.0.5"].multicast.onvifName = "Lobby Cam";
  a["10.0.0.5"].multicast.onvifHardware = "DS-2CD2143G2-I";
  a["10.0.0.5"].multicast.onvifMaker = "HIKVISION";
  a["10.0.0.5"].web = {"", "App-webs/", "Login"};
  names.title = {{"10.0.0.5", "Web Client"}, {"10.0.0.7", "Welcome"}};
  // A NAS kind from its ports stays; its model is announced over mDNS.
  a["10.0.0.6"].mdns = {"nas01", {"_smb._tcp", "_afpovertcp._tcp"}, "", "DS920+"};
  // A smart TV over SSDP, the maker's name repeated in its model.
  a["10.0.0.8"].multicast.ssdpName = "[TV] Living Room";
  a["10.0.0.8"].multicast.ssdpMaker = "Samsung Electronics";
  a["10.0.0.8"].multicast.ssdpModel = "Samsung UE55 7 Series";
  // A registry maker is kept; a WS-Discovery print device is a printer.
  a["10.0.0.9"].multicast.wsdName = "Brother MFC-L2710DW";
  a["10.0.0.9"].multicast.wsdMaker = "Acme";
  a["10.0.0.9"].multicast.wsdPrinter = true;
  // A web server that names its maker, and nothing else said.
  a["10.0.0.10"].web = {"", "Hikvision-Webs", ""};
  // Reverse DNS comes before an announced name.
  names.dns = {{"10.0.0.7", "gw"}};
  a["10.0.0.7"].mdns.name = "router";

  std::vector<std::string> hosts;
  for (auto& [address, p] : open) hosts.push_back(platform::dottedText(address));
  for (auto& [ip, m] : arp) hosts.push_back(ip);
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  std::vector<Row> rows = buildRows(hosts, arp, open, names, header("10.0.0.50", "-"));

  struct Want {
    const char* ip;
    const char* host;
    const char* model;
    const char* vendor;
    const char* kind;
  } want[] = {
      {"10.0.0.1", "DESK-11", "Windows 10.0.19041", "-", "PC(원격데스크톱)"},
      {"10.0.0.2", "BRN3C2AF41A", "Brother HL-L2350DW series", "Brother (mDNS)", "프린터"},
      {"10.0.0.3", "Kims-iPhone", "iPhone14,2", "(랜덤MAC)", "모바일(랜덤MAC)"},
      {"10.0.0.4", "FILESERVER", "", "Intel Corporate", "PC/윈도우"},
      {"10.0.0.5", "Lobby Cam", "HIKVISION DS-2CD2143G2-I", "HIKVISION (ONVIF)", "CCTV"},
      {"10.0.0.6", "nas01", "DS920+", "-", "NAS"},
      {"10.0.0.7", "gw", "", "Welcome (웹)", "기타"},
      {"10.0.0.8", "[TV] Living Room", "Samsung UE55 7 Series", "Samsung Electronics (UPnP)",
       "기타"},
      {"10.0.0.9", "Brother MFC-L2710DW", "", "Brother industries", "프린터"},
      {"10.0.0.10", "-", "", "Hikvision-Webs (웹)", "PC/윈도우"},
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (const auto& w : want) {
    const Row& r = rowOf(rows, w.ip);
    EXPECT_EQ(r.Host, w.host) << w.ip;
    EXPECT_EQ(r.Model, w.model) << w.ip;
    EXPECT_EQ(r.Vendor, w.vendor) << w.ip;
    EXPECT_EQ(r.Kind, w.kind) << w.ip;
  }
}

// What a hostile or broken device sends reaches the row only through the
// one door: valid UTF-8 (CP949 converted), no control or bidirectional
// character, at most 255 code points.
TEST(BuildRows, DeviceTextEntersThroughOneDoor) {
  HostFacts h = hostFacts({ip("10.0.0.9")}, {}, portsAt({{"10.0.0.9", {80, 161}}}))[0];
  h.NetBIOS = "";
  h.SnmpName = std::string("PRN\r\n\x1b[2J\x07") + "\xE2\x80\xAE" + "fdp.exe";
  h.SnmpDescr =  // EUC-KR
      "\xC1\xF8\xB7\xE1\xBD\xC7 \xC7\xC1\xB8\xB0\xC5\xCD \xBA\xB9\xC7\xD5\xB1\xE2 LaserJet";
  h.Said.web.title = std::string(64 * 1024, 'T');
  h.Said.mdns.model = "Model\tX\x7f";
  h.Said.mdns.services = {"_ipp._tcp\r\n"};
  admitDeviceText(h);
  EXPECT_EQ(h.SnmpName, "PRN [2Jfdp.exe");
  EXPECT_EQ(h.SnmpDescr, "진료실 프린터 복합기 LaserJet");
  EXPECT_EQ(codePointCount(h.Said.web.title), kDeviceTextMax);
  EXPECT_EQ(h.Said.mdns.model, "Model X");
  EXPECT_EQ(h.Said.mdns.services, std::vector<std::string>{"_ipp._tcp "});
  const Row r = rowOf(h, header("10.0.0.50", "-"));
  EXPECT_EQ(r.Host, "PRN [2Jfdp.exe");
  // The maker from the description: at most 28 bytes, never half a character.
  EXPECT_EQ(r.Vendor, "진료실 프린터 복합 (SNMP)");
  EXPECT_TRUE(validUtf8(r.Vendor));
}

TEST(Anomalies, SharedMacAndChangedMac) {
  ArpTable first = {{"192.168.0.9", "AA-BB-CC-00-00-01"},
                    {"192.168.0.10", "AA-BB-CC-00-00-01"},
                    {"192.168.0.20", "AA-BB-CC-00-00-02"},
                    {"192.168.0.21", "-"},
                    {"192.168.0.22", "-"},
                    {"192.168.0.30", "AA-BB-CC-00-00-03"}};
  EXPECT_EQ(sharedMacMessages(first),
            std::vector<std::string>{
                "같은 MAC AA-BB-CC-00-00-01 가 여러 IP에 사용됨: 192.168.0.10, 192.168.0.9"});
  ArpTable second = {{"192.168.0.9", "AA-BB-CC-00-00-01"},
                     {"192.168.0.20", "AA-BB-CC-00-00-09"},
                     {"192.168.0.40", "AA-BB-CC-00-00-04"}};
  EXPECT_EQ(macChangeMessages(first, second),
            std::vector<std::string>{"IP 192.168.0.20 의 MAC이 조사 중 바뀜(IP 충돌 의심): "
                                     "AA-BB-CC-00-00-02 ↔ AA-BB-CC-00-00-09"});
  EXPECT_TRUE(macChangeMessages(first, {}).empty());
}

// The whole phase through a platform whose ARP reader returns fixtures and
// whose name services answer from tables; no device exists.
class FakeNames : public platform::EnvWrapper {
 public:
  FakeNames() : EnvWrapper(platform::Env::Default()) {}
  std::optional<std::vector<platform::Neighbour>> Neighbours() override {
    int n = ++arpReads;
    return std::vector<platform::Neighbour>{{"10.1.1.1", "00-11-32-AA-BB-01"},
            {"10.1.1.7", "00-11-32-AA-BB-07"},
            {"10.1.1.8", "00-11-32-AA-BB-07"},
            {"10.1.1.9", n == 1 ? "00-11-32-AA-BB-09" : "00-11-32-AA-BB-99"},
            {"10.1.1.255", "FF-FF-FF-FF-FF-FF"},
            {"10.1.10.3", "00-11-32-AA-BB-03"}};
  }
  std::optional<platform::NetbiosStatus> NodeStatus(const std::string& ip) override {
    std::lock_guard<std::mutex> lock(mu);
    nodeStatus.insert(ip);
    return std::nullopt;
  }
  std::vector<std::string> ReverseLookup(const std::string& ip) override {
    if (ip == "10.1.1.7") return {"printer7.office.local."};
    return {};
  }
  std::optional<std::string> UdpRequest(const std::string& ip, int, const std::string&,
                                        int, const platform::DatagramCheck&) override {
    std::lock_guard<std::mutex> lock(mu);
    snmp.insert(ip);
    return std::nullopt;
  }
  std::atomic<int> arpReads{0};
  std::mutex mu;
  std::set<std::string> nodeStatus, snmp;
};

TEST(AssembleDevices, ArpHostsProbesAndAnomalies) {
  FakeNames fake;
  OpenPortMap open = portsAt({{"10.1.1.7", {9100, 515}}, {"10.1.1.20", {22}}});
  PCInfo pc = header("10.1.1.50", "10.1.1.1");
  std::vector<int> progress;
  std::vector<Row> rows;
  {
    platform::ScopedEnvForTesting installed(&fake);
    rows = assembleDevices(*Net24::parse("10.1.1"), open, pc, [&](int p) { progress.push_back(p); });
  }

  EXPECT_EQ(progress, std::vector<int>{98});
  EXPECT_EQ(fake.arpReads, 2);
  std::vector<std::string> ips;
  for (const Row& r : rows) ips.push_back(r.IP);
  EXPECT_EQ(ips, (std::vector<std::string>{"10.1.1.1", "10.1.1.7", "10.1.1.8", "10.1.1.9",
                                           "10.1.1.20"}));
  const std::set<std::string> all(ips.begin(), ips.end());
  EXPECT_EQ(fake.nodeStatus, all);
  EXPECT_EQ(fake.snmp, all);
  EXPECT_EQ(rowOf(rows, "10.1.1.7").Host, "printer7");
  EXPECT_EQ(rowOf(rows, "10.1.1.7").Kind, "프린터");
  EXPECT_EQ(rowOf(rows, "10.1.1.7").MAC, "00-11-32-AA-BB-07");
  EXPECT_EQ(rowOf(rows, "10.1.1.9").MAC, "00-11-32-AA-BB-09");  // first read
  EXPECT_EQ(rowOf(rows, "10.1.1.1").Note, "게이트웨이");
  EXPECT_EQ(rowOf(rows, "10.1.1.1").Stat, "ARP만");
  EXPECT_EQ(rowOf(rows, "10.1.1.20").MAC, "-");
  EXPECT_EQ(pc.Anomaly,
            (std::vector<std::string>{
                "같은 MAC 00-11-32-AA-BB-07 가 여러 IP에 사용됨: 10.1.1.7, 10.1.1.8",
                "IP 10.1.1.9 의 MAC이 조사 중 바뀜(IP 충돌 의심): 00-11-32-AA-BB-09 ↔ "
                "00-11-32-AA-BB-99"}));
}

}  // namespace
}  // namespace lanvela
