#include "survey/assemble.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>

#include "base/devicetext.h"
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

std::vector<HostFacts> hostFacts(const std::vector<IPv4>& hosts, const ArpTable& arp,
                                 const OpenPortMap& open) {
  std::vector<HostFacts> out;
  out.reserve(hosts.size());
  for (const IPv4& ip : hosts) {
    HostFacts h;
    h.Address = ip;
    h.IP = platform::dottedText(ip);
    if (auto mac = arp.find(h.IP); mac != arp.end()) h.MAC = mac->second;
    if (auto ports = open.find(ip); ports != open.end()) h.Ports = ports->second;
    std::sort(h.Ports.begin(), h.Ports.end());
    out.push_back(std::move(h));
  }
  return out;
}

void admitDeviceText(HostFacts& h) {
  auto admit = [](std::string& text) { text = deviceText(text); };
  for (std::string* t : {&h.DNS, &h.NetBIOS, &h.SnmpName, &h.SnmpDescr}) admit(*t);
  SmbIdentity& smb = h.Said.smb;
  for (std::string* t : {&smb.netbiosName, &smb.dnsName, &smb.domain, &smb.version}) admit(*t);
  MdnsInfo& mdns = h.Said.mdns;
  for (std::string* t : {&mdns.name, &mdns.maker, &mdns.model}) admit(*t);
  for (std::string& t : mdns.services) admit(t);
  IppInfo& ipp = h.Said.ipp;
  for (std::string* t : {&ipp.makeAndModel, &ipp.info, &ipp.name}) admit(*t);
  WebAnswer& web = h.Said.web;
  for (std::string* t : {&web.title, &web.server, &web.realm}) admit(*t);
  Announced& m = h.Said.multicast;
  for (std::string* t : {&m.ssdpName, &m.ssdpMaker, &m.ssdpModel, &m.server, &m.wsdComputer,
                         &m.wsdName, &m.wsdMaker, &m.wsdModel, &m.onvifName, &m.onvifHardware,
                         &m.onvifMaker})
    admit(*t);
}

void identifyHosts(std::vector<HostFacts>& hosts) {
  forEachParallel(hosts.size(), kIdentifyWorkers, [&](size_t n) {
    HostFacts& h = hosts[n];
    const std::string& ip = h.IP;
    std::vector<std::function<void()>> probes = {
        [&] {
          std::vector<std::string> found = platform::env().ReverseLookup(ip);
          if (!found.empty()) h.DNS = dnsLabel(found.front());
        },
        [&] { h.NetBIOS = netbiosName(ip); },
        [&] { std::tie(h.SnmpName, h.SnmpDescr) = snmpQuery(ip); },
        [&] { h.Said.web = httpProbe(ip, h.Ports); },
        [&] { h.Said.mdns = mdnsQuery(ip); },
    };
    if (hasPort(h.Ports, 445)) probes.push_back([&] { h.Said.smb = smbIdentity(ip); });
    if (hasPort(h.Ports, 631)) probes.push_back([&] { h.Said.ipp = ippQuery(ip); });
    // The probes of one host at the same time: it costs its slowest.
    forEachParallel(probes.size(), probes.size(), [&](size_t i) { probes[i](); });
    admitDeviceText(h);
  });
}

namespace {

const std::string* known(const std::string& value) { return value.empty() ? nullptr : &value; }

// The first name found, in the order NetBIOS, SMB, SNMP, DNS, announced
// name, web title: a page title names a product page, an announced name
// the device itself.
std::string hostName(const HostFacts& h) {
  const std::string smb = smbName(h.Said.smb), announced = announcedName(h.Said);
  for (const std::string* v : {&h.NetBIOS, &smb, &h.SnmpName, &h.DNS, &announced, &h.Said.web.title}) {
    if (!v->empty()) return *v;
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
    // At most 28 bytes, cut where a character begins, so that no file
    // gets half of one.
    if (vendor == kVendorUnknown)
      vendor = std::string(trimAsciiSpace(utf8Prefix(*descr, 28))) + " (SNMP)";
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

}  // namespace

Row rowOf(const HostFacts& h, const PCInfo& pc) {
  Row r;
  r.IP = h.IP;
  r.MAC = h.MAC;
  const std::vector<int>& ports = h.Ports;
  const bool gateway = pc.Gateway != "-" && pc.Gateway == h.IP;

  r.Host = hostName(h);
  r.Open = ports.empty() ? "-" : openText(ports);
  r.Stat = ports.empty() ? "ARP만" : "응답";
  r.Warn = warnText(ports);
  if (h.IP == pc.IP) {
    r.Note = "이 PC";
  } else if (gateway) {
    r.Note = "게이트웨이";
  }
  r.Model = announcedModel(h.Said, osHint(ports) == kOSWindows);
  KindAndVendor kv = kindAndVendor(ports, vendorOf(r.MAC), gateway, known(h.SnmpDescr),
                                   known(h.Said.web.title), h.Said, r.Model);
  r.Vendor = std::move(kv.vendor);
  r.Kind = std::move(kv.kind);
  r.Last = h.Address[3];
  r.OS = osHint(ports);
  r.Ports = ports;
  return r;
}

std::vector<Row> buildRows(const std::vector<HostFacts>& hosts, const PCInfo& pc) {
  std::vector<Row> rows;
  rows.reserve(hosts.size());
  for (const HostFacts& h : hosts) rows.push_back(rowOf(h, pc));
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

std::vector<Row> assembleDevices(const Net24& base, const OpenPortMap& open,
                                 PCInfo& pc, const ProgressFn& progress,
                                 const WindowFn& window) {
  ArpTable first = arpTable(base.text());
  std::set<IPv4> hostSet;
  for (const auto& [ip, ports] : open) hostSet.insert(ip);
  for (const auto& [text, mac] : first)
    if (std::optional<IPv4> ip = platform::parseDottedIPv4(text)) hostSet.insert(*ip);
  std::vector<HostFacts> hosts =
      hostFacts(std::vector<IPv4>(hostSet.begin(), hostSet.end()), first, open);

  identifyHosts(hosts);
  if (window) {
    AnnouncedMap heard = window();
    for (HostFacts& h : hosts)
      if (auto it = heard.find(h.IP); it != heard.end()) {
        h.Said.multicast = std::move(it->second);
        admitDeviceText(h);
      }
  }
  if (progress) progress(98);

  std::vector<Row> rows = buildRows(hosts, pc);
  for (auto& m : sharedMacMessages(first)) pc.Anomaly.push_back(std::move(m));
  ArpTable second = arpTable(base.text());
  for (auto& m : macChangeMessages(first, second)) pc.Anomaly.push_back(std::move(m));
  return rows;
}

}  // namespace lanvela
