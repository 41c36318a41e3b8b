// `nbtstat -A <address>` answered where the command is missing (systems
// other than Windows, Windows editions and Wine without nbtstat.exe): one
// NetBIOS node-status request to UDP port 137 of the address, and the name
// table of the reply in the form the Windows command prints.
#pragma once

#include <optional>

#include "platform/env.h"

namespace lanvela::platform {

// The answer for the command line "nbtstat" "-A" <dotted IPv4 address>;
// nullopt for any other command. One request through env().UdpRequest,
// waiting the command's time limit (3 seconds when it has none) for a
// reply to it, passing over datagrams that are not one; no retry. A reply:
// exit status 0 and the name table; none: exit status 1 and the
// host-not-found text.
std::optional<CommandResult> EmulateNbtstat(const Command& cmd);

}  // namespace lanvela::platform
