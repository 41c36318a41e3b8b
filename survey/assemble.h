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

// Everything the survey learnt about one host, each answer as its source
// gave it ("" where a probe had none); the row is derived from it alone.
struct HostFacts {
  IPv4 Address{};
  std::string IP;  // its dotted text
  std::string MAC = "-";   // the first neighbour read's, or "-"
  std::vector<int> Ports;  // the open ports, ascending
  std::string DNS;         // first label of the reverse name
  std::string NetBIOS;
  std::string SnmpName, SnmpDescr;
  Announcements Said;  // the web answer (title, server, realm) among them
};

// The first label of a resolver name: trailing dots removed, cut before
// the first dot unless that dot is the first character.
std::string dnsLabel(std::string name);

// Every text of h that a device sent (names, models, makers, titles,
// descriptions, service types, realms, SMB fields) through deviceText:
// the one way such text enters the record.
void admitDeviceText(HostFacts& h);

// The record of each host, with its MAC from arp and its open ports
// sorted, the probes' fields empty.
std::vector<HostFacts> hostFacts(const std::vector<IPv4>& hosts, const ArpTable& arp,
                                 const OpenPortMap& open);

// Identifies every host, at most 80 hosts at a time: reverse DNS, NetBIOS,
// SNMP, the web probe and mDNS for each, SMB where 445 is open and IPP
// where 631 is, the probes of one host at the same time, so that a host
// costs its slowest probe. Each probe writes its own fields of its host.
void identifyHosts(std::vector<HostFacts>& hosts);

// The row of one host.
Row rowOf(const HostFacts& host, const PCInfo& pc);

// One row per host, sorted by last octet.
std::vector<Row> buildRows(const std::vector<HostFacts>& hosts, const PCInfo& pc);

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
std::vector<Row> assembleDevices(const Net24& base, const OpenPortMap& open,
                                 PCInfo& pc, const ProgressFn& progress,
                                 const WindowFn& window = nullptr);

}  // namespace lanvela
