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

using IPv4 = std::array<uint8_t, 4>;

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

// Adapter and prefix length of the first masked IPv4 entry holding addr.
IfaceInfo ifaceInfoFrom(const std::vector<platform::InterfaceAddress>& list,
                        const IPv4& addr);

// ---- runners ----

std::optional<IPv4> outboundIP();
IfaceInfo ifaceInfo(const IPv4& addr);
std::string gatewayOf();
ArpTable arpTable(const std::string& base);
std::string osCaption();

// The public address from the echo service at url (6 s overall, at most
// 64 bytes, trimmed), or "(조회 실패)".
std::string publicIPFrom(const std::string& url);
// publicIPFrom the configured service.
std::string publicIP();

std::string dotted(const IPv4& addr);

// The identity and network read at the start of a scan, in order: host
// name, start time, user, OS caption, outbound address and, only with one,
// adapter, prefix and gateway. Fills those fields of pc; returns the
// outbound address.
std::optional<IPv4> readEnvironment(PCInfo& pc);

}  // namespace lanvela
