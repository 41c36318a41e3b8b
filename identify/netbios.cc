#include "identify/netbios.h"

#include "base/text.h"

namespace lanvela {

std::string machineName(const platform::NetbiosStatus& status) {
  for (const platform::NetbiosName& n : status.names) {
    if (n.suffix != 0x00 || n.group) continue;
    if (equalsNoCase(n.name, "WORKGROUP")) return "";
    return n.name;
  }
  return "";
}

std::string netbiosName(const std::string& ip) {
  std::optional<platform::NetbiosStatus> status = platform::env().NodeStatus(ip);
  return status ? machineName(*status) : "";
}

}  // namespace lanvela
