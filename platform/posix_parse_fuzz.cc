// libFuzzer target: the readers of /proc/net/route, /proc/net/arp,
// os-release and iputils ping output, all over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fuzz_testing.h"
#include "platform/ipv4_text.h"
#include "platform/posix_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela::platform;
  using namespace lanvela::fuzztesting;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string gateway = procRouteGateway(text);
  if (!gateway.empty() && !parseDottedIPv4(gateway, LeadingZeros::kAllowed)) __builtin_trap();

  for (const ProcNeighbour& e : procArpEntries(text)) {
    if (e.neighbour.ip.empty() || e.device.empty() || !isMac(e.neighbour.mac)) __builtin_trap();
    for (char c : e.neighbour.ip + e.device) {
      if (c == ' ' || c == '\t' || c == '\n') __builtin_trap();
    }
  }

  // The caption is never empty without a release, and never padded.
  for (std::string_view kernel : {std::string_view(), std::string_view("6.1.0")}) {
    const std::string caption = osCaptionOf(text, kernel);
    if (kernel.empty() && caption.empty() && text.find("PRETTY_NAME=") == std::string_view::npos)
      __builtin_trap();
    if (padded(caption)) __builtin_trap();
  }

  // One reply per line at most, one time per reply at most.
  const PingResult ping = parseIputilsPing(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (ping.replies < 0 || static_cast<size_t>(ping.replies) > lines) __builtin_trap();
  if (ping.timesMs.size() > static_cast<size_t>(ping.replies)) __builtin_trap();
  for (int t : ping.timesMs) {
    if (t < 0) __builtin_trap();
  }
  return 0;
}
