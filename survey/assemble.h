// The second phase of a scan: names for every device, one Row per device,
// and the anomaly checks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "survey/announced.h"
#include "survey/environment.h"
#include "survey/records.h"
#include "survey/sweep.h"

namespace lanvela {

inline constexpr int kIdentifyWorkers = 80;

// What the four name probes found, address text to a non-empty text, and
// what each device announced (an entry only where something was).
struct NameMaps {
  std::map<std::string, std::string> dns, netbios, snmpName, snmpDescr, title;
  std::map<std::string, Announcements> announced;
};

// The first label of a resolver name: trailing dots removed, cut before
// the first dot unless that dot is the first character.
std::string dnsLabel(std::string name);

// Identifies every host, at most 80 hosts at a time: reverse DNS, NetBIOS,
// SNMP, the web probe and mDNS for each, SMB where 445 is open and IPP
// where 631 is, the probes of one host at the same time, so that a host
// costs its slowest probe.
NameMaps identifyHosts(const std::vector<std::string>& hosts, const OpenPortMap& open);

// One row per host, sorted by last octet. Sorts the port lists of open.
std::vector<Row> buildRows(const std::vector<std::string>& hosts,
                           const ArpTable& arp, OpenPortMap& open,
                           const NameMaps& names, const PCInfo& pc);

// One message per MAC that the table lists for two or more addresses.
std::vector<std::string> sharedMacMessages(const ArpTable& first);

// One message per address whose MAC differs between the two reads.
std::vector<std::string> macChangeMessages(const ArpTable& first,
                                           const ArpTable& second);

// What the survey's multicast window heard, by address; called once, when
// the probes of every host have ended, and may wait for the window.
using WindowFn = std::function<AnnouncedMap()>;

// The whole phase: ARP read, identification alongside what is left of the
// multicast window (then 98), rows, anomalies appended to pc.Anomaly.
std::vector<Row> assembleDevices(const std::string& base, OpenPortMap& open,
                                 PCInfo& pc, const ProgressFn& progress,
                                 const WindowFn& window = nullptr);

}  // namespace lanvela
