// What the survey reads about the surveying PC and its network, from the
// platform's answers. No operation fails outward: each yields its fallback.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "survey/records.h"

namespace lanvela {

using platform::IPv4;

// One /24 network, as its three leading octets.
struct Net24 {
  std::array<uint8_t, 3> octets{};

  // The network of "a.b.c" (normNet's form); nothing for any other text.
  static std::optional<Net24> parse(std::string_view base);
  // The network an address lies in.
  static Net24 of(const IPv4& ip) { return {{ip[0], ip[1], ip[2]}}; }
  // "a.b.c"
  std::string text() const;
  // base.n
  IPv4 host(int n) const { return {octets[0], octets[1], octets[2], static_cast<uint8_t>(n)}; }
  // n of base.n for an address .1 to .254 of this network, else 0.
  int hostOf(const IPv4& ip) const;
  bool operator==(const Net24&) const = default;
};

// IPv4 address text to normalised MAC (upper-case hex pairs joined by "-").
using ArpTable = std::map<std::string, std::string>;

struct IfaceInfo {
  std::string Adapter = "-";
  int64_t Prefix = 24;
};

// ---- pure steps ----

// The neighbours inside base (three octets: the address begins with base
// and a dot), the broadcast MAC and the IPv4 and IPv6 multicast ones
// (01-00-5E…, 33-33…) dropped, the last entry for an address winning.
ArpTable arpTableFrom(const std::vector<platform::Neighbour>& neighbours,
                      std::string_view base);

// The three octets of a typed range ("192.168.10" or "192.168.10.0", blanks
// around allowed), or "" when it is not such a range: an octet over 255 or
// written with a leading zero ("010") is none.
std::string normNet(std::string_view range);

// The IPv4 address of a 4-byte or IPv4-mapped 16-byte address.
std::optional<IPv4> ipv4Of(const std::vector<uint8_t>& address);

// Adapter and prefix length of the first masked IPv4 entry holding addr.
IfaceInfo ifaceInfoFrom(const std::vector<platform::InterfaceAddress>& list,
                        const IPv4& addr);

// ---- runners ----

std::optional<IPv4> outboundIP();
std::string gatewayOf();
ArpTable arpTable(const std::string& base);
std::string osCaption();

// The public address from the echo service at url (6 s overall, at most
// 64 bytes, trimmed), or "(조회 실패)".
std::string publicIPFrom(const std::string& url);
// publicIPFrom the configured service.
std::string publicIP();

// The identity and network read at the start of a scan, in order: host
// name, start time, user, OS caption, outbound address and, only with one,
// adapter and prefix (from interfaces, the survey's one reading of them)
// and gateway. Fills those fields of pc; returns the outbound address.
std::optional<IPv4> readEnvironment(PCInfo& pc,
                                    const std::vector<platform::InterfaceAddress>& interfaces);

}  // namespace lanvela
