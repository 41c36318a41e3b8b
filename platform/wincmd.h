// On systems other than Windows, the console commands whose output the
// program reads are answered by the platform itself, with text in the form
// the Windows command prints, so that one parser serves both systems.
// The renderers are pure functions of the system files they are given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace lanvela::platform {

// The answer for a command line this layer emulates, or nullopt for any
// other command (which then runs as it is). Emulated: `route print -4`,
// `arp -a`, `cmd /d /c ver`, with exactly these arguments; `nbtstat -A` and
// `ping -n <count> -w <ms>` with an address.
std::optional<CommandResult> EmulateWindowsCommand(const Command& cmd);

// A network device as the renderings name it.
struct LinkInfo {
  std::string name;     // the device name the /proc/net tables use
  unsigned index = 0;   // the system's interface index; 0 when unknown
  std::string address;  // its first IPv4 address, dotted; "" when none
};

// The "IPv4 Route Table" section of `route print -4` for the text of
// /proc/net/route: one row per route that is up and not a reject route,
// in the kernel's order; "On-link" for routes without a gateway; the
// interface column is the device's address (its name when it has none).
std::string renderRoutePrint(std::string_view procNetRoute,
                             const std::vector<LinkInfo>& links);

// `arp -a` for the text of /proc/net/arp: one "Interface:" block per
// device, ordered by interface index; incomplete entries (flags 0) and
// entries without an Ethernet address skipped; permanent entries
// "static", the others "dynamic".
std::string renderArpA(std::string_view procNetArp,
                       const std::vector<LinkInfo>& links);

// `cmd /d /c ver` for the text of os-release and the kernel release:
// "\r\n<PRETTY_NAME> [Version <release>]\r\n".
std::string renderVer(std::string_view osRelease,
                      std::string_view kernelRelease);

}  // namespace lanvela::platform
