#include "base/self.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "base/http.h"
#include "base/text.h"
#include "platform/ipv4_text.h"

namespace lanvela {

namespace {

std::atomic<int> g_ownPort{0};

int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// One part of an IPv4 address as the resolver reads it: "0x" hexadecimal,
// a leading 0 octal, otherwise decimal.
std::optional<uint64_t> ipv4Part(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : s) {
    const int d = digitValue(c, base);
    if (d < 0) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return v;
}

// One to four parts; the last one fills the bytes the others leave.
std::optional<uint32_t> ipv4Liberal(std::string_view s) {
  std::array<uint64_t, 4> parts{};
  size_t n = 0;
  for (;;) {
    const size_t dot = s.find('.');
    if (n == parts.size()) return std::nullopt;
    auto part = ipv4Part(s.substr(0, dot));
    if (!part) return std::nullopt;
    parts[n++] = *part;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  uint32_t v = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    v |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
  }
  const uint64_t last = parts[n - 1];
  if (n > 1 && last >> (8 * (5 - n)) != 0) return std::nullopt;
  return v | static_cast<uint32_t>(last);
}

// Strictly four decimal parts, as the tail of an IPv6 address.
std::optional<uint32_t> ipv4Dotted(std::string_view s) {
  const auto octets = platform::parseDottedIPv4(s, platform::LeadingZeros::kAllowed);
  if (!octets) return std::nullopt;
  uint32_t v = 0;
  for (uint8_t octet : *octets) v = v << 8 | octet;
  return v;
}

// The 16 bytes of an IPv6 address in text form (groups, one "::", an IPv4
// tail).
std::optional<std::array<uint8_t, 16>> ipv6Bytes(std::string_view s) {
  std::array<uint16_t, 8> head{}, tail{};
  size_t nHead = 0, nTail = 0;
  bool gap = false;
  if (s.substr(0, 2) == "::") {
    gap = true;
    s.remove_prefix(2);
  } else if (!s.empty() && s[0] == ':') {
    return std::nullopt;
  }
  while (!s.empty()) {
    const size_t colon = s.find(':');
    const std::string_view group = s.substr(0, colon);
    auto& groups = gap ? tail : head;
    size_t& n = gap ? nTail : nHead;
    if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
      auto v4 = ipv4Dotted(group);
      if (!v4 || nHead + nTail + 2 > 8) return std::nullopt;
      groups[n++] = static_cast<uint16_t>(*v4 >> 16);
      groups[n++] = static_cast<uint16_t>(*v4 & 0xFFFF);
      break;
    }
    if (group.empty() || group.size() > 4 || nHead + nTail == 8) return std::nullopt;
    uint16_t v = 0;
    for (char c : group) {
      const int d = digitValue(c, 16);
      if (d < 0) return std::nullopt;
      v = static_cast<uint16_t>(v << 4 | d);
    }
    groups[n++] = v;
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
    if (s.substr(0, 1) == ":") {
      if (gap) return std::nullopt;
      gap = true;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a trailing single colon
    }
  }
  if (gap ? nHead + nTail > 7 : nHead != 8) return std::nullopt;
  std::array<uint16_t, 8> all{};
  for (size_t i = 0; i < nHead; ++i) all[i] = head[i];
  for (size_t i = 0; i < nTail; ++i) all[8 - nTail + i] = tail[i];
  std::array<uint8_t, 16> out{};
  for (size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(all[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(all[i] & 0xFF);
  }
  return out;
}

// 127.0.0.0/8, and 0.0.0.0/8, which the system connects to itself.
bool loopbackIpv4(uint32_t a) {
  const uint32_t first = a >> 24;
  return first == 127 || first == 0;
}

bool loopbackIpv6(const std::array<uint8_t, 16>& b) {
  for (size_t i = 0; i < 10; ++i) {
    if (b[i] != 0) return false;
  }
  // ::a.b.c.d (which holds :: and ::1) or ::ffff:a.b.c.d.
  const bool mapped = b[10] == 0xFF && b[11] == 0xFF;
  if (!mapped && (b[10] != 0 || b[11] != 0)) return false;
  return loopbackIpv4(static_cast<uint32_t>(b[12]) << 24 | static_cast<uint32_t>(b[13]) << 16 |
                      static_cast<uint32_t>(b[14]) << 8 | b[15]);
}

}  // namespace

void setOwnPort(int port) { g_ownPort.store(port, std::memory_order_release); }

int ownPort() { return g_ownPort.load(std::memory_order_acquire); }

bool isLoopbackHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.find(':') != std::string_view::npos) {
    const auto bytes = ipv6Bytes(host.substr(0, host.find('%')));
    return bytes && loopbackIpv6(*bytes);
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::string name = lowerAscii(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  const auto v4 = ipv4Liberal(name);
  return v4 && loopbackIpv4(*v4);
}

bool isOwnListener(std::string_view host, int port) {
  const int own = ownPort();
  return own != 0 && port == own && isLoopbackHost(host);
}

bool reachesOwnListener(const std::string& url) {
  if (ownPort() == 0) return false;
  const std::optional<UrlTarget> t = urlTarget(url);
  return !t || isOwnListener(t->host, t->port);
}

bool staysOnHost(const std::string& url, const std::string& host) {
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) return false;
  const std::optional<UrlTarget> t = urlTarget(url);
  return t && t->host == host && !reachesOwnListener(url);
}

}  // namespace lanvela
