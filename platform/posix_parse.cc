#include "platform/posix_parse.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lanvela::platform {

namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool parseUnsigned(std::string_view text, int base, uint32_t* out) {
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// /proc/net/route prints each address as the host-order reading of its
// network-order bytes, so the bytes in memory are the address in order.
std::string dottedFromProcHex(uint32_t value) {
  unsigned char b[4];
  std::memcpy(b, &value, sizeof b);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A colon-separated six-byte hardware address, upper case and joined by
// "-"; "" when it is not one.
std::string macOf(std::string_view hw) {
  if (hw.size() != 17) return "";
  std::string mac;
  for (size_t i = 0; i < hw.size(); ++i) {
    char c = hw[i];
    if (i % 3 == 2) {
      if (c != ':') return "";
      mac.push_back('-');
    } else {
      if (!isHex(c)) return "";
      mac.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
    }
  }
  return mac;
}

// The value of one os-release assignment, its quotes and escapes removed.
std::string osReleaseValue(std::string_view raw) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
  if (raw.empty() || (raw[0] != '"' && raw[0] != '\'')) return std::string(raw);
  const char quote = raw[0];
  std::string value;
  for (size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == quote) break;
    if (quote == '"' && c == '\\' && i + 1 < raw.size()) c = raw[++i];
    value.push_back(c);
  }
  return value;
}

// The digits at the start of s.
std::string_view digitsAt(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return s.substr(0, n);
}

}  // namespace

std::string procRouteGateway(std::string_view procNetRoute) {
  constexpr uint32_t kUp = 0x0001, kGateway = 0x0002, kReject = 0x0200;
  for (std::string_view line : linesOf(procNetRoute)) {
    auto f = fieldsOf(line);
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    uint32_t dest, gw, flags, mask;
    if (f.size() < 8 || !parseUnsigned(f[1], 16, &dest) || !parseUnsigned(f[2], 16, &gw) ||
        !parseUnsigned(f[3], 16, &flags) || !parseUnsigned(f[7], 16, &mask)) {
      continue;  // the header, or a line of another form
    }
    if (!(flags & kUp) || (flags & kReject) || !(flags & kGateway)) continue;
    if (dest == 0 && mask == 0) return dottedFromProcHex(gw);
  }
  return "";
}

std::vector<ProcNeighbour> procArpEntries(std::string_view procNetArp) {
  std::vector<ProcNeighbour> list;
  for (std::string_view line : linesOf(procNetArp)) {
    auto f = fieldsOf(line);
    // IP address, HW type, Flags, HW address, Mask, Device
    uint32_t flags;
    if (f.size() < 6 || !parseUnsigned(f[2], 16, &flags)) continue;
    if (flags == 0) continue;  // incomplete: no answer yet
    std::string mac = macOf(f[3]);
    if (mac.empty()) continue;
    list.push_back({{std::string(f[0]), std::move(mac)}, std::string(f[5])});
  }
  return list;
}

std::string osCaptionOf(std::string_view osRelease, std::string_view kernelRelease) {
  std::string pretty;
  for (std::string_view line : linesOf(osRelease)) {
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.substr(0, key.size()) == key) pretty = osReleaseValue(line.substr(key.size()));
  }
  // The default os-release itself gives.
  if (pretty.empty()) pretty = "Linux";
  if (!kernelRelease.empty()) pretty.append(" [Version ").append(kernelRelease).append("]");
  std::string_view caption = pretty;
  size_t begin = caption.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return "";
  return std::string(caption.substr(begin, caption.find_last_not_of(kSpace) - begin + 1));
}

PingResult parseIputilsPing(std::string_view output) {
  PingResult result;
  for (std::string_view line : linesOf(output)) {
    if (line.find(" bytes from ") == std::string_view::npos) continue;
    size_t ttl = line.find("ttl=");
    if (ttl == std::string_view::npos || digitsAt(line.substr(ttl + 4)).empty()) continue;
    ++result.replies;
    size_t time = line.find("time=");
    if (time == std::string_view::npos) continue;
    std::string_view rest = line.substr(time + 5);
    std::string_view whole = digitsAt(rest);
    if (whole.empty()) continue;
    rest.remove_prefix(whole.size());
    if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1 + digitsAt(rest.substr(1)).size());
    if (rest.substr(0, 3) != " ms") continue;
    int value = 0;
    auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    if (ec == std::errc() && end == whole.data() + whole.size()) result.timesMs.push_back(value);
  }
  return result;
}

}  // namespace lanvela::platform
