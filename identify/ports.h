// The ports of the survey: one table of every port tried on each address,
// its service name and whether it is flagged as risky. The survey order,
// the names and the risky set are all read from it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lanvela {

struct PortInfo {
  int port;
  std::string_view name;
  bool risky;  // a security warning when open
};

// In the order the sweep tries them; the risky ones are warned about in
// this order too.
inline constexpr std::array<PortInfo, 17> kPortTable = {{
    {21, "FTP", true},
    {22, "SSH", false},
    {23, "Telnet", true},
    {80, "HTTP", false},
    {139, "NetBIOS", false},
    {443, "HTTPS", false},
    {445, "SMB", false},
    {515, "LPR", false},
    {554, "RTSP", false},
    {631, "IPP", false},
    {3389, "RDP", true},
    {5000, "DSM", false},
    {5001, "DSM-S", false},
    {5900, "VNC", true},
    {8000, "CCTV", false},
    {8080, "HTTP-ALT", false},
    {9100, "RAW-Print", false},
}};

namespace ports_detail {

constexpr size_t riskyCount() {
  size_t n = 0;
  for (const PortInfo& p : kPortTable) n += p.risky ? 1 : 0;
  return n;
}

}  // namespace ports_detail

// Tried on every address, in this order.
inline constexpr std::array<int, kPortTable.size()> kSurveyPorts = [] {
  std::array<int, kPortTable.size()> out{};
  for (size_t i = 0; i < kPortTable.size(); ++i) out[i] = kPortTable[i].port;
  return out;
}();

// Flagged as a security warning when open, in this order.
inline constexpr std::array<int, ports_detail::riskyCount()> kRiskyPorts = [] {
  std::array<int, ports_detail::riskyCount()> out{};
  size_t n = 0;
  for (const PortInfo& p : kPortTable)
    if (p.risky) out[n++] = p.port;
  return out;
}();

// The service name of a survey port; "" for any other port.
constexpr std::string_view portName(int port) {
  for (const PortInfo& p : kPortTable)
    if (p.port == port) return p.name;
  return "";
}

static_assert(kRiskyPorts == std::array<int, 4>{21, 23, 3389, 5900});

}  // namespace lanvela
