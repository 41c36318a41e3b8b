// libFuzzer target: the readers of Windows console output (route print,
// arp -a, ver, nbtstat -A, ping; English and Korean alike), all over the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_parse.h"
#include "platform/fuzz_testing.h"

namespace {

// n groups of decimal digits joined by ".".
bool isDotted(std::string_view s) {
  int groups = 0;
  size_t digits = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && groups == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela::platform;
  using namespace lanvela::fuzztesting;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string gateway = parseGateway(text);
  if (!gateway.empty() && !isDotted(gateway)) __builtin_trap();

  for (const Neighbour& n : parseArpListing(text)) {
    if (!isDotted(n.ip) || !isMac(n.mac)) __builtin_trap();
  }

  const std::string caption = parseOSCaption(text);
  if (caption.size() > size) __builtin_trap();
  if (padded(caption)) __builtin_trap();

  // Names are trimmed pieces of one line of the output.
  const NetbiosStatus status = parseNbtstat(text);
  for (const NetbiosName& n : status.names) {
    if (n.name.find('\n') != std::string::npos) __builtin_trap();
    if (padded(n.name)) __builtin_trap();
    if (text.find(n.name) == std::string_view::npos) __builtin_trap();
  }
  if (!status.mac.empty() && !isMac(status.mac)) __builtin_trap();

  // "TTL=0" is the shortest reply, "<0ms" the shortest time.
  const PingResult ping = parsePing(text);
  if (ping.replies < 0 || static_cast<size_t>(ping.replies) > size / 5) __builtin_trap();
  if (ping.timesMs.size() > size / 4) __builtin_trap();
  for (int t : ping.timesMs) {
    if (t < 0) __builtin_trap();
  }
  return 0;
}
