// libFuzzer target: the node-status reply decoder and the rendering of what
// it accepts.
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

  // Five heading lines, one line per name, two for the MAC address; every
  // line ends in CR LF and no name breaks its line.
  const std::string text = renderNbtstat(*status);
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (i == 0 || text[i - 1] != '\r') __builtin_trap();
      ++lines;
    } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      __builtin_trap();
    }
  }
  if (lines != 5 + status->names.size() + (status->mac ? 2 : 0)) __builtin_trap();
  return 0;
}
