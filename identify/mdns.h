// The mDNS name probe: legacy unicast DNS queries to the device's UDP port
// 5353 (the answer comes back by unicast to our own port, our ID echoed),
// and the DNS messages it needs.
//
// Names are held in presentation form: labels joined by '.', a '.' or '\'
// inside a label written "\." or "\\", every other byte as it is, no
// trailing dot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanvela {

struct MdnsInfo {
  std::string name;                   // the device's own name, no ".local"
  std::vector<std::string> services;  // types without ".local", e.g. "_ipp._tcp"
  std::string maker;                  // usb_MFG / manufacturer when announced
  std::string model;                  // best model text: ty, else usb_MFG+" "+usb_MDL, else product, else md, else model
  bool empty() const;
};

inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypePtr = 12;
inline constexpr uint16_t kDnsTypeTxt = 16;
inline constexpr uint16_t kDnsTypeSrv = 33;
inline constexpr uint16_t kDnsTypeAny = 255;

struct DnsQuestion {
  std::string name;
  uint16_t type = 0;
};

// One resource record of an answer, from any of its three sections.
struct DnsRecord {
  std::string name;
  uint16_t type = 0;
  uint16_t rrclass = 0;  // the mDNS cache-flush bit cleared
  uint32_t ttl = 0;
  std::string target;            // PTR: the name pointed to; SRV: the host
  uint16_t port = 0;             // SRV only
  std::vector<std::string> txt;  // TXT: its strings, in order
};

// A standard query (class IN, no recursion asked) with the questions in
// order. "" when a name is not valid (an empty or over-long label, more
// than 255 bytes in all, a dangling '\') or there are no questions or more
// than 16.
std::string encodeDnsQuery(uint16_t id, const std::vector<DnsQuestion>& questions);

// The records of a response to the query id, in the order of the message.
// nullopt for anything else or anything malformed: not a response, another
// id or opcode, counts that the bytes cannot hold, a record or name cut
// short, a compression pointer that does not point back before the name
// it is read for (so no loop), a label over 63 bytes or a name over 255,
// a PTR/SRV/TXT body that does not fill its length exactly, bytes after
// the message. A response with an error code decodes to no records.
std::optional<std::vector<DnsRecord>> decodeDnsResponse(std::string_view packet,
                                                        uint16_t id);

// Whether two names are the same, ASCII letters compared without case.
bool dnsNamesEqual(std::string_view a, std::string_view b);

// The reverse lookup name of a dotted IPv4 address ("4.3.2.1.in-addr.arpa"
// for 1.2.3.4); "" when ip is not one.
std::string dnsReverseName(std::string_view ip);

// The service types announced in records (PTR records of
// "_services._dns-sd._udp.local"), without ".local", each once, in the
// order of the records.
std::vector<std::string> mdnsServiceTypes(const std::vector<DnsRecord>& records);

// At most six of the types, those that tell most about a device first
// (printers, device information, media receivers, file sharing, web), the
// others in their own order after.
std::vector<std::string> mdnsTypesToAsk(const std::vector<std::string>& types);

// The instances of a type ("_ipp._tcp") that records point to, full names
// ("Office Printer._ipp._tcp.local"), each once, in order.
std::vector<std::string> mdnsInstancesOf(const std::vector<DnsRecord>& records,
                                         std::string_view type);

// What records tell about the device whose address has the reverse name
// reverseName: its name from the PTR of that name (else from the host of
// the first SRV record), its service types, and maker and model from the
// TXT records, an earlier record's key winning over a later one's.
MdnsInfo mdnsInfoOf(const std::vector<DnsRecord>& records, std::string_view reverseName);

// Asks the device at ip: its name for its address, the service types it
// offers, and for the most telling of them their first instance's SRV and
// TXT records. Each query waits at most 0.7 seconds for its answer, the
// whole probe at most 2 seconds. Silent, never throws; empty when nothing
// usable came back.
MdnsInfo mdnsQuery(const std::string& ip);

}  // namespace lanvela
