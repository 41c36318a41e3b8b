#include "identify/netbios.h"

#include "base/text.h"

namespace lanvela {

namespace {

// ASCII letters only; other bytes compare as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string machineName(const platform::NetbiosStatus& status) {
  for (const platform::NetbiosName& n : status.names) {
    if (n.suffix != 0x00 || n.group) continue;
    if (equalsIgnoringCase(n.name, "WORKGROUP")) return "";
    return n.name;
  }
  return "";
}

std::string netbiosName(const std::string& ip) {
  std::optional<platform::NetbiosStatus> status = platform::env().NodeStatus(ip);
  return status ? machineName(*status) : "";
}

}  // namespace lanvela
