// NetBIOS node-status messages (RFC 1002, NBSTAT): the request for the name
// table of one node, the decoding of its reply, and the reply rendered as
// the name table Windows `nbtstat -A` prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The name table as `nbtstat -A` prints it in English, CR LF line ends:
// names padded to 15 columns, the suffix in hex, the type and status, then
// the MAC address when the reply carried one. Control bytes of a name are
// shown as '.', trailing NUL bytes as padding; other bytes are kept as
// they are (the node's code page).
std::string renderNbtstat(const NodeStatus& status);

// What `nbtstat -A` prints when nothing answers.
inline constexpr std::string_view kNbtstatHostNotFound =
    "    Host not found.\r\n";

}  // namespace lanvela::platform
