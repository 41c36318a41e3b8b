// NetBIOS node-status messages (RFC 1002, NBSTAT): the request for the name
// table of one node, the decoding of its reply, and the reply as Env's
// answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_parse.h"
#include "platform/env.h"

namespace lanvela::platform {

// One entry of a node's name table.
struct NbName {
  std::string name;    // the 15 name bytes as sent, padding included
  uint8_t suffix = 0;  // the 16th byte (the service type)
  uint16_t flags = 0;  // NAME_FLAGS: 0x8000 group, 0x1000 deregistering,
                       // 0x0800 conflict, 0x0400 active, 0x0200 permanent
  bool group() const { return (flags & 0x8000) != 0; }
};

struct NodeStatus {
  std::vector<NbName> names;
  std::optional<std::array<uint8_t, 6>> mac;  // the unit ID, when sent
};

// The 50-byte node-status request for the wildcard name "*" with the
// transaction id id (unicast, no recursion).
std::string encodeNodeStatusRequest(uint16_t id);

// The name table of a node-status reply to the request with transaction
// id id. nullopt for anything that is not exactly such a reply: another id,
// not a response, another opcode or an error code, a record that is not the
// NBSTAT record of the wildcard name, or any length reaching past the data.
std::optional<NodeStatus> decodeNodeStatusReply(std::string_view reply,
                                                uint16_t id);

// The reply as Env's answer: each name with its trailing NUL bytes
// dropped, control bytes shown as '.' and without the blanks around it,
// then converted by toUtf8 (the bytes are in the node's code page); the
// MAC as six upper-case hex pairs joined by "-".
NetbiosStatus netbiosStatusOf(const NodeStatus& reply, const ConsoleConversion& toUtf8);

}  // namespace lanvela::platform
