#include "platform/wincmd.h"

#include "platform/nbtstat_udp.h"

#include <net/if.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lanvela::platform {

namespace {

constexpr std::string_view kRule =
    "===========================================================================";
constexpr std::string_view kCrLf = "\r\n";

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
  if (base == 16 && text.size() > 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// The kernel prints the unsigned route priority with %d.
bool parseMetric(std::string_view text, uint32_t* out) {
  if (!text.empty() && text[0] == '-') {
    uint32_t magnitude;
    if (!parseUnsigned(text.substr(1), 10, &magnitude)) return false;
    *out = static_cast<uint32_t>(0u - magnitude);
    return true;
  }
  return parseUnsigned(text, 10, out);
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

const LinkInfo* linkNamed(const std::vector<LinkInfo>& links,
                          std::string_view name) {
  for (const LinkInfo& l : links) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

std::string padLeft(std::string_view s, size_t width) {
  std::string out;
  out.append(s.size() < width ? width - s.size() : 1, ' ');
  out.append(s);
  return out;
}

std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// A colon-separated six-byte hardware address in the dashed lower-case
// form of Windows, or "" when it is not one.
std::string windowsMac(std::string_view hw) {
  if (hw.size() != 17) return "";
  std::string mac;
  for (size_t i = 0; i < hw.size(); ++i) {
    char c = hw[i];
    if (i % 3 == 2) {
      if (c != ':') return "";
      mac.push_back('-');
    } else {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
      mac.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return mac;
}

// The value of one os-release assignment, its quotes and escapes removed.
std::string osReleaseValue(std::string_view raw) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) {
    raw.remove_suffix(1);
  }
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

bool readFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in),
              std::istreambuf_iterator<char>());
  return !in.bad();
}

CommandResult answered(std::string output) {
  CommandResult r;
  r.started = true;
  r.exit_code = 0;
  r.output = std::move(output);
  return r;
}

CommandResult notStarted(const char* path) {
  CommandResult r;
  r.error = std::string(path) + ": " + std::strerror(errno);
  return r;
}

std::vector<LinkInfo> systemLinks() {
  std::vector<LinkInfo> links;
  for (const InterfaceAddress& a : Env::Default()->Interfaces()) {
    LinkInfo* link = nullptr;
    for (LinkInfo& l : links) {
      if (l.name == a.name) link = &l;
    }
    if (link == nullptr) {
      links.push_back({a.name, ::if_nametoindex(a.name.c_str()), ""});
      link = &links.back();
    }
    if (link->address.empty() && a.addr.size() == 4) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a.addr[0], a.addr[1],
                    a.addr[2], a.addr[3]);
      link->address = buf;
    }
  }
  return links;
}

CommandResult routePrint() {
  const char* path = "/proc/net/route";
  std::string table;
  if (!readFile(path, &table)) return notStarted(path);
  return answered(renderRoutePrint(table, systemLinks()));
}

CommandResult arpA() {
  const char* path = "/proc/net/arp";
  std::string table;
  if (!readFile(path, &table)) return notStarted(path);
  return answered(renderArpA(table, systemLinks()));
}

CommandResult ver() {
  std::string release;
  if (!readFile("/etc/os-release", &release)) {
    readFile("/usr/lib/os-release", &release);
  }
  utsname uts{};
  std::string kernel;
  if (::uname(&uts) == 0) kernel = uts.release;
  return answered(renderVer(release, kernel));
}

// A command line answered as it is, without arguments of its own.
struct FixedLine {
  std::string_view program;
  std::vector<std::string_view> args;
  CommandResult (*answer)();
};

std::optional<CommandResult> fixedLines(const Command& cmd) {
  static const std::vector<FixedLine> table = {
      {"route", {"print", "-4"}, routePrint},
      {"arp", {"-a"}, arpA},
      {"cmd", {"/d", "/c", "ver"}, ver},
  };
  for (const FixedLine& line : table) {
    if (cmd.program == line.program &&
        std::equal(cmd.args.begin(), cmd.args.end(), line.args.begin(),
                   line.args.end())) {
      return line.answer();
    }
  }
  return std::nullopt;
}

// `ping -n <count> -w <ms> <address>` runs iputils ping with the same
// count and wait (whole seconds, at least one); its reply lines carry
// "ttl=" and "time=" as the Windows ones do.
std::optional<CommandResult> emulatePing(const Command& cmd) {
  const auto& a = cmd.args;
  uint32_t count, waitMs;
  if (cmd.program != "ping" || a.size() != 5 || a[0] != "-n" || a[2] != "-w" ||
      !parseUnsigned(a[1], 10, &count) || count == 0 ||
      !parseUnsigned(a[3], 10, &waitMs) || a[4].empty() || a[4][0] == '-') {
    return std::nullopt;
  }
  uint32_t waitSeconds = std::max<uint32_t>(1, waitMs / 1000 + (waitMs % 1000 != 0));
  Command iputils{"ping",
                  {"-c", std::to_string(count), "-W", std::to_string(waitSeconds),
                   "--", a[4]},
                  cmd.timeout_ms};
  return Env::Default()->Run(iputils);
}

// Each answers the command lines it emulates and nullopt for any other;
// the first answer counts.
using Emulator = std::optional<CommandResult> (*)(const Command&);
constexpr Emulator kEmulators[] = {fixedLines, EmulateNbtstat, emulatePing};

}  // namespace

std::string renderRoutePrint(std::string_view procNetRoute,
                             const std::vector<LinkInfo>& links) {
  constexpr uint32_t kUp = 0x0001, kGateway = 0x0002, kReject = 0x0200;
  std::string rows;
  for (std::string_view line : linesOf(procNetRoute)) {
    auto f = fieldsOf(line);
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    uint32_t dest, gw, flags, metric, mask;
    if (f.size() < 8 || !parseUnsigned(f[1], 16, &dest) ||
        !parseUnsigned(f[2], 16, &gw) || !parseUnsigned(f[3], 16, &flags) ||
        !parseMetric(f[6], &metric) || !parseUnsigned(f[7], 16, &mask)) {
      continue;  // the header, or a line of another form
    }
    if (!(flags & kUp) || (flags & kReject)) continue;
    const LinkInfo* link = linkNamed(links, f[0]);
    std::string iface = link && !link->address.empty() ? link->address
                                                       : std::string(f[0]);
    std::string gateway = flags & kGateway ? dottedFromProcHex(gw) : "On-link";
    rows += padLeft(dottedFromProcHex(dest), 17);
    rows += padLeft(dottedFromProcHex(mask), 17);
    rows += padLeft(gateway, 17);
    rows += padLeft(iface, 17);
    rows += padLeft(std::to_string(metric), 7);
    rows += kCrLf;
  }
  std::string out;
  out.append("IPv4 Route Table").append(kCrLf);
  out.append(kRule).append(kCrLf);
  out.append("Active Routes:").append(kCrLf);
  if (rows.empty()) {
    out.append("  None").append(kCrLf);
  } else {
    out.append("Network Destination        Netmask          Gateway       "
               "Interface  Metric")
        .append(kCrLf);
    out.append(rows);
  }
  out.append(kRule).append(kCrLf);
  return out;
}

std::string renderArpA(std::string_view procNetArp,
                       const std::vector<LinkInfo>& links) {
  constexpr uint32_t kPermanent = 0x4;
  struct Block {
    std::string device;
    unsigned index = 0;
    std::string rows;
  };
  std::vector<Block> blocks;
  for (std::string_view line : linesOf(procNetArp)) {
    auto f = fieldsOf(line);
    // IP address, HW type, Flags, HW address, Mask, Device
    uint32_t flags;
    if (f.size() < 6 || !parseUnsigned(f[2], 16, &flags)) continue;
    if (flags == 0) continue;  // incomplete: no answer yet
    std::string mac = windowsMac(f[3]);
    if (mac.empty()) continue;
    std::string_view device = f[5];
    auto it = std::find_if(blocks.begin(), blocks.end(),
                           [&](const Block& b) { return b.device == device; });
    if (it == blocks.end()) {
      const LinkInfo* link = linkNamed(links, device);
      blocks.push_back({std::string(device), link ? link->index : 0, ""});
      it = std::prev(blocks.end());
    }
    it->rows += "  " + padRight(f[0], 22) + padRight(mac, 22) +
                padRight(flags & kPermanent ? "static" : "dynamic", 10) +
                std::string(kCrLf);
  }
  if (blocks.empty()) return "No ARP Entries Found." + std::string(kCrLf);
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const Block& a, const Block& b) { return a.index < b.index; });
  std::string out;
  for (const Block& b : blocks) {
    const LinkInfo* link = linkNamed(links, b.device);
    std::string address =
        link && !link->address.empty() ? link->address : b.device;
    char index[16];
    std::snprintf(index, sizeof index, "0x%x", b.index);
    out.append(kCrLf);
    out.append("Interface: ").append(address).append(" --- ").append(index);
    out.append(kCrLf);
    out.append("  Internet Address      Physical Address      Type");
    out.append(kCrLf);
    out.append(b.rows);
  }
  return out;
}

std::string renderVer(std::string_view osRelease,
                      std::string_view kernelRelease) {
  std::string pretty;
  for (std::string_view line : linesOf(osRelease)) {
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.substr(0, key.size()) == key) {
      pretty = osReleaseValue(line.substr(key.size()));
    }
  }
  // The default os-release itself gives.
  if (pretty.empty()) pretty = "Linux";
  std::string out(kCrLf);
  out.append(pretty);
  if (!kernelRelease.empty()) {
    out.append(" [Version ").append(kernelRelease).append("]");
  }
  out.append(kCrLf);
  return out;
}

std::optional<CommandResult> EmulateWindowsCommand(const Command& cmd) {
  for (Emulator emulate : kEmulators) {
    if (auto answer = emulate(cmd)) return answer;
  }
  return std::nullopt;
}

}  // namespace lanvela::platform
