// Readers of the Linux system's own tables and of iputils ping, which
// answer Env's questions about the network there. Pure functions of the
// text they are given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace lanvela::platform {

// The gateway of the first route in /proc/net/route, in the kernel's
// order, that is up, not a reject route, goes through a gateway and has
// destination and mask 0.0.0.0; "" when there is none.
std::string procRouteGateway(std::string_view procNetRoute);

// A neighbour of /proc/net/arp with the device it was learnt on.
struct ProcNeighbour {
  Neighbour neighbour;
  std::string device;
};

// The entries of /proc/net/arp in the file's order, except incomplete ones
// (flags 0) and those without a six-byte hardware address.
std::vector<ProcNeighbour> procArpEntries(std::string_view procNetArp);

// "<PRETTY_NAME> [Version <kernel release>]" from the text of os-release
// ("Linux" when it names none; no version part without a release), without
// white space around it.
std::string osCaptionOf(std::string_view osRelease, std::string_view kernelRelease);

// iputils ping output: a reply is a line with " bytes from " and "ttl=<n>";
// its "time=<n>[.<fraction>] ms" gives the time in whole ms (a value too
// large for an int is skipped). Other lines (statistics, errors) count for
// nothing.
PingResult parseIputilsPing(std::string_view output);

}  // namespace lanvela::platform
