#include "survey/assemble.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "base/parallel.h"
#include "base/text.h"
#include "identify/classify.h"
#include "identify/discovery.h"
#include "identify/ipp.h"
#include "identify/mdns.h"
#include "identify/netbios.h"
#include "identify/ports.h"
#include "identify/smb.h"
#include "identify/snmp.h"
#include "identify/vendor.h"
#include "identify/webtitle.h"
#include "platform/env.h"

namespace lanvela {

namespace {

int64_t lastOctet(const std::string& ip) {
  size_t dot = ip.rfind('.');
  std::string part = dot == std::string::npos ? ip : ip.substr(dot + 1);
  int64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return n;
    n = n * 10 + (c - '0');
    if (n > 1'000'000) return n;
  }
  return n;
}

const std::string* find(const std::map<std::string, std::string>& m,
                        const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

bool hasPort(const std::vector<int>& ports, int port) {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

std::string dnsLabel(std::string name) {
  while (!name.empty() && name.back() == '.') name.pop_back();
  size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

NameMaps identifyHosts(const std::vector<std::string>& hosts, const OpenPortMap& open) {
  NameMaps names;
  std::mutex mu;
  auto store = [&](std::map<std::string, std::string>& m, const std::string& ip,
                   std::string value) {
    if (value.empty()) return;
    std::lock_guard<std::mutex> lock(mu);
    m[ip] = std::move(value);
  };
  static const std::vector<int> kNoPorts;

  forEachParallel(hosts.size(), kIdentifyWorkers, [&](size_t h) {
    const std::string& ip = hosts[h];
    auto it = open.find(ip);
    const std::vector<int>& ports = it == open.end() ? kNoPorts : it->second;
    Announcements said;
    std::vector<std::function<void()>> probes = {
        [&] {
          std::vector<std::string> found = platform::env().ReverseLookup(ip);
          if (!found.empty()) store(names.dns, ip, dnsLabel(found.front()));
        },
        [&] { store(names.netbios, ip, netbiosName(ip)); },
        [&] {
          auto [sysName, sysDescr] = snmpQuery(ip);
          store(names.snmpName, ip, sysName);
          store(names.snmpDescr, ip, sysDescr);
        },
        [&] {
          said.web = httpProbe(ip, ports);
          store(names.title, ip, said.web.title);
        },
        [&] { said.mdns = mdnsQuery(ip); },
    };
    if (hasPort(ports, 445)) probes.push_back([&] { said.smb = smbIdentity(ip); });
    if (hasPort(ports, 631)) probes.push_back([&] { said.ipp = ippQuery(ip); });
    // The probes of one host at the same time: it costs its slowest.
    forEachParallel(probes.size(), probes.size(), [&](size_t i) { probes[i](); });
    if (!said.smb.empty() || !said.mdns.empty() || !said.ipp.empty() ||
        !said.web.server.empty() || !said.web.realm.empty()) {
      std::lock_guard<std::mutex> lock(mu);
      names.announced[ip] = std::move(said);
    }
  });
  return names;
}

namespace {

const Announcements& announcementsOf(const NameMaps& names, const std::string& ip) {
  static const Announcements kNone;
  auto it = names.announced.find(ip);
  return it == names.announced.end() ? kNone : it->second;
}

// The first name found, in the order NetBIOS, SMB, SNMP, DNS, announced
// name, web title: a page title names a product page, an announced name
// the device itself.
std::string hostName(const NameMaps& names, const std::string& ip) {
  const Announcements& said = announcementsOf(names, ip);
  const std::string smb = smbName(said.smb), announced = announcedName(said);
  const std::string* netbios = find(names.netbios, ip);
  const std::string* snmp = find(names.snmpName, ip);
  const std::string* dns = find(names.dns, ip);
  const std::string* title = find(names.title, ip);
  for (const std::string* v : {netbios, &smb, snmp, dns, &announced, title}) {
    if (v && !v->empty()) return *v;
  }
  return "-";
}

// "80(HTTP) 443(HTTPS)" for sorted ports; "" when there are none.
std::string openText(const std::vector<int>& ports) {
  std::string out;
  for (int p : ports) {
    if (!out.empty()) out += ' ';
    out += std::to_string(p) + "(" + std::string(portName(p)) + ")";
  }
  return out;
}

// "FTP(21),RDP(3389)": the risky ports among ports, in the table's order.
std::string warnText(const std::vector<int>& ports) {
  std::string out;
  for (int p : kRiskyPorts) {
    if (std::find(ports.begin(), ports.end(), p) == ports.end()) continue;
    if (!out.empty()) out += ',';
    out += std::string(portName(p)) + "(" + std::to_string(p) + ")";
  }
  return out;
}

struct KindAndVendor {
  std::string kind, vendor;
};

// The kind from ports and vendor, refined by what the SNMP description and
// the web title say, and where that leaves it open, by what the device
// announced. Where the registry knows no maker, or the MAC is random, an
// announced maker stands in; where it knows none, the SNMP description, the
// web title or the web server's own name.
KindAndVendor kindAndVendor(const std::vector<int>& ports, std::string vendor, bool gateway,
                            const std::string* descr, const std::string* title,
                            const Announcements& said, const std::string& model) {
  std::string kind = classify(ports, vendor, gateway);
  if (vendor == kVendorUnknown || vendor == kVendorRandom) {
    std::string maker = announcedMaker(said);
    if (!maker.empty()) vendor = std::move(maker);
  }
  if (descr) {
    if (kind == kKindOther && isPrinterDescr(*descr)) kind = kKindPrinterSNMP;
    // The cut counts bytes, so it may split a character; the JSON writer
    // turns the remains into U+FFFD.
    if (vendor == kVendorUnknown)
      vendor = std::string(trimAsciiSpace(std::string_view(*descr).substr(0, 28))) + " (SNMP)";
  }
  if (title) {
    if (kind == kKindOther || kind == kKindPCWindows) {
      std::string byTitle = kindFromText(*title);
      if (!byTitle.empty()) kind = byTitle;
    }
    if (vendor == kVendorUnknown) vendor = *title + " (웹)";
  }
  if (vendor == kVendorUnknown) {
    std::string hint = webMakerHint(said.web);
    if (!hint.empty()) vendor = std::move(hint);
  }
  if (kindOpenToAnnouncements(kind)) {
    std::string byAnnouncement = kindFromAnnouncements(said, model);
    if (!byAnnouncement.empty()) kind = std::move(byAnnouncement);
  }
  return {std::move(kind), std::move(vendor)};
}

Row buildRow(const std::string& ip, const ArpTable& arp, std::vector<int>& ports,
             const NameMaps& names, const PCInfo& pc) {
  Row r;
  r.IP = ip;
  auto mac = arp.find(ip);
  r.MAC = mac == arp.end() ? "-" : mac->second;
  std::sort(ports.begin(), ports.end());
  const bool gateway = pc.Gateway != "-" && pc.Gateway == ip;

  r.Host = hostName(names, ip);
  r.Open = ports.empty() ? "-" : openText(ports);
  r.Stat = ports.empty() ? "ARP만" : "응답";
  r.Warn = warnText(ports);
  if (ip == pc.IP) {
    r.Note = "이 PC";
  } else if (gateway) {
    r.Note = "게이트웨이";
  }
  const Announcements& said = announcementsOf(names, ip);
  r.Model = announcedModel(said, osHint(ports) == kOSWindows);
  KindAndVendor kv = kindAndVendor(ports, vendorOf(r.MAC), gateway, find(names.snmpDescr, ip),
                                   find(names.title, ip), said, r.Model);
  r.Vendor = std::move(kv.vendor);
  r.Kind = std::move(kv.kind);
  r.Last = lastOctet(ip);
  r.OS = osHint(ports);
  return r;
}

}  // namespace

std::vector<Row> buildRows(const std::vector<std::string>& hosts,
                           const ArpTable& arp, OpenPortMap& open,
                           const NameMaps& names, const PCInfo& pc) {
  std::vector<Row> rows;
  rows.reserve(hosts.size());
  for (const std::string& ip : hosts) {
    std::vector<int> none;
    auto it = open.find(ip);
    rows.push_back(buildRow(ip, arp, it == open.end() ? none : it->second, names, pc));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.Last < b.Last; });
  return rows;
}

std::vector<std::string> sharedMacMessages(const ArpTable& first) {
  std::map<std::string, std::vector<std::string>> byMac;
  for (const auto& [ip, mac] : first) {
    if (mac.empty() || mac == "-") continue;
    byMac[mac].push_back(ip);
  }
  std::vector<std::string> out;
  for (auto& [mac, ips] : byMac) {
    if (ips.size() < 2) continue;
    std::sort(ips.begin(), ips.end());
    std::string joined;
    for (const auto& ip : ips) joined += (joined.empty() ? "" : ", ") + ip;
    out.push_back("같은 MAC " + mac + " 가 여러 IP에 사용됨: " + joined);
  }
  return out;
}

std::vector<std::string> macChangeMessages(const ArpTable& first,
                                           const ArpTable& second) {
  std::vector<std::string> out;
  for (const auto& [ip, mac] : first) {
    auto now = second.find(ip);
    if (now == second.end() || now->second == mac) continue;
    out.push_back("IP " + ip + " 의 MAC이 조사 중 바뀜(IP 충돌 의심): " + mac +
                  " ↔ " + now->second);
  }
  return out;
}

std::vector<Row> assembleDevices(const std::string& base, OpenPortMap& open,
                                 PCInfo& pc, const ProgressFn& progress,
                                 const WindowFn& window) {
  ArpTable first = arpTable(base);
  std::set<std::string> hostSet;
  for (const auto& [ip, ports] : open) hostSet.insert(ip);
  for (const auto& [ip, mac] : first) hostSet.insert(ip);
  std::vector<std::string> hosts(hostSet.begin(), hostSet.end());

  NameMaps names = identifyHosts(hosts, open);
  if (window) {
    for (auto& [ip, heard] : window()) names.announced[ip].multicast = std::move(heard);
  }
  if (progress) progress(98);

  std::vector<Row> rows = buildRows(hosts, first, open, names, pc);
  for (auto& m : sharedMacMessages(first)) pc.Anomaly.push_back(std::move(m));
  ArpTable second = arpTable(base);
  for (auto& m : macChangeMessages(first, second)) pc.Anomaly.push_back(std::move(m));
  return rows;
}

}  // namespace lanvela
