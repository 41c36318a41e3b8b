// The network tables of the IP Helper API, for the Windows sources of
// platform/ only: the interfaces, the neighbour table and the routes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace lanvela::platform {

// Env::Interfaces, from GetAdaptersAddresses.
std::vector<InterfaceAddress> adapterAddresses();

// The IPv4 neighbour table from the IP Helper API, which holds what
// `arp -a` prints: for systems where arp.exe is missing or prints nothing
// (Wine's). Entries without an Ethernet address, incomplete and unreachable
// ones are left out. nullopt when the table cannot be read.
std::optional<std::vector<Neighbour>> neighbourTable();

// The gateway of the default route (0.0.0.0/0 through an address) of the
// lowest metric in the IP Helper API's routing table, which holds what
// `route print -4` prints: for systems without route.exe (Wine). "" when
// there is none or the table cannot be read.
std::string forwardTableGateway();

}  // namespace lanvela::platform
