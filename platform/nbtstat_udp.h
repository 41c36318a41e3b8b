// The NetBIOS node status asked by the program itself, where the system
// has no `nbtstat` (Linux, Windows editions and Wine without nbtstat.exe):
// the one node-status request the command would make.
#pragma once

#include <optional>
#include <string>

#include "platform/console_parse.h"
#include "platform/env.h"

namespace lanvela::platform {

// The node status of the dotted IPv4 address ip: one request to its UDP
// port 137 through env().UdpRequest, waiting waitMs for a reply to it and
// passing over datagrams that are not one; no retry. The names converted
// by toUtf8 (see netbiosStatusOf). nullopt without such a reply, and for
// an address that is not dotted IPv4.
std::optional<NetbiosStatus> QueryNodeStatus(const std::string& ip, int waitMs,
                                             const ConsoleConversion& toUtf8);

}  // namespace lanvela::platform
