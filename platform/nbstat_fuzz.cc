// libFuzzer target: the node-status reply decoder and the answer made of
// what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/nbstat_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela::platform;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  // The id the reply itself carries, so that decoding gets past it.
  const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  std::optional<NodeStatus> status = decodeNodeStatusReply(reply, id);
  if (!status) return 0;
  if (status->names.size() > 255) __builtin_trap();

  // One name per entry, each at most 15 bytes with no control byte and no
  // blank at either end; the MAC given exactly when the unit ID was.
  const NetbiosStatus answer =
      netbiosStatusOf(*status, [](const std::string& bytes) { return bytes; });
  if (answer.names.size() != status->names.size()) __builtin_trap();
  for (const NetbiosName& n : answer.names) {
    if (n.name.size() > 15) __builtin_trap();
    for (char c : n.name) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) __builtin_trap();
    }
    if (!n.name.empty() && (n.name.front() == ' ' || n.name.back() == ' ')) __builtin_trap();
  }
  if (answer.mac.size() != (status->mac ? 17u : 0u)) __builtin_trap();
  return 0;
}
