#include "survey/environment.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "base/http.h"
#include "base/settings.h"
#include "base/text.h"

namespace lanvela {

namespace {

using platform::env;

// Three octets in decimal without leading zeros (010 is no octet: read
// as an address it would not parse), and an optional ".0".
const RE2 kRange(R"(^(0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2})(?:\.0)?$)");

constexpr const char* kPublicIPFailed = "(조회 실패)";
constexpr std::chrono::milliseconds kPublicIPTimeout{6000};
constexpr int kPublicIPMaxRedirects = 10;
constexpr size_t kPublicIPMaxBytes = 64;

bool isMapped(const std::vector<uint8_t>& a) {
  return a.size() == 16 &&
         std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         a[10] == 0xFF && a[11] == 0xFF;
}

// Leading one bits of a contiguous mask; 0 when the ones have gaps.
int64_t prefixOf(const std::vector<uint8_t>& mask) {
  int64_t ones = 0;
  bool zeroSeen = false;
  for (uint8_t byte : mask) {
    for (int bit = 7; bit >= 0; --bit) {
      if (byte & (1u << bit)) {
        if (zeroSeen) return 0;
        ++ones;
      } else {
        zeroSeen = true;
      }
    }
  }
  return ones;
}

}  // namespace

std::optional<IPv4> ipv4Of(const std::vector<uint8_t>& a) {
  if (a.size() == 4) return IPv4{a[0], a[1], a[2], a[3]};
  if (isMapped(a)) return IPv4{a[12], a[13], a[14], a[15]};
  return std::nullopt;
}

std::optional<Net24> Net24::parse(std::string_view base) {
  auto ip = platform::parseDottedIPv4(std::string(base) + ".1");
  if (!ip) return std::nullopt;
  return of(*ip);
}

std::string Net24::text() const {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
         std::to_string(octets[2]);
}

int Net24::hostOf(const IPv4& ip) const {
  if (ip[0] != octets[0] || ip[1] != octets[1] || ip[2] != octets[2]) return 0;
  return ip[3] >= 1 && ip[3] <= 254 ? ip[3] : 0;
}

ArpTable arpTableFrom(const std::vector<platform::Neighbour>& neighbours,
                      std::string_view base) {
  ArpTable table;
  const std::string prefix = std::string(base) + ".";
  for (const platform::Neighbour& n : neighbours) {
    if (n.ip.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string& mac = n.mac;
    if (mac == "FF-FF-FF-FF-FF-FF" || mac.rfind("01-00-5E", 0) == 0 ||
        mac.rfind("33-33", 0) == 0) {
      continue;
    }
    table[n.ip] = mac;
  }
  return table;
}

std::string normNet(std::string_view range) {
  std::string a, b, c;
  if (!RE2::PartialMatch(trimAsciiSpace(range), kRange, &a, &b, &c)) return "";
  for (const std::string* octet : {&a, &b, &c}) {
    if (std::stoi(*octet) > 255) return "";
  }
  return a + "." + b + "." + c;
}

IfaceInfo ifaceInfoFrom(const std::vector<platform::InterfaceAddress>& list,
                        const IPv4& addr) {
  for (const platform::InterfaceAddress& entry : list) {
    if (entry.mask.empty()) continue;
    auto v4 = ipv4Of(entry.addr);
    if (!v4 || *v4 != addr) continue;
    return {entry.name, prefixOf(entry.mask)};
  }
  return {};
}

std::optional<IPv4> outboundIP() {
  return ipv4Of(env().UdpLocalAddress(settings().RouteProbe, 80));
}

std::string gatewayOf() {
  std::string gateway = env().DefaultGateway();
  return gateway.empty() ? "-" : gateway;
}

ArpTable arpTable(const std::string& base) {
  return arpTableFrom(env().Neighbours().value_or(std::vector<platform::Neighbour>{}), base);
}

std::string osCaption() { return env().OSCaption().value_or("Windows"); }

std::string publicIPFrom(const std::string& url) {
  HttpRequest req;
  req.url = url;
  req.timeout = kPublicIPTimeout;
  req.verifyTls = true;
  req.environmentProxy = true;
  req.maxRedirects = kPublicIPMaxRedirects;
  req.maxBody = kPublicIPMaxBytes;
  const HttpResponse r = httpClient().Fetch(req);
  // What the final reply kept is used even when the transfer then failed
  // (cut at the limit, broken, or out of time); a redirect left unfollowed
  // is no reply.
  if (!r.redirectUrl.empty()) return kPublicIPFailed;
  std::string_view text = trimAsciiSpace(r.body);
  return text.empty() ? kPublicIPFailed : std::string(text);
}

std::string publicIP() { return publicIPFrom(settings().PublicIPURL); }

std::optional<IPv4> readEnvironment(PCInfo& pc,
                                    const std::vector<platform::InterfaceAddress>& interfaces) {
  pc.Host = env().HostName();

  std::tm local = env().LocalTime();
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  pc.Time = stamp;

  pc.User = env().GetEnv("USERDOMAIN").value_or("") + "\\" +
            env().GetEnv("USERNAME").value_or("");
  pc.OS = osCaption();

  std::optional<IPv4> ip = outboundIP();
  if (ip) {
    IfaceInfo info = ifaceInfoFrom(interfaces, *ip);
    pc.Adapter = info.Adapter;
    pc.Prefix = info.Prefix;
    pc.IP = platform::dottedText(*ip);
    pc.Gateway = gatewayOf();
  }
  return ip;
}

}  // namespace lanvela
