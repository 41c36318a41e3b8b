// libFuzzer target: the ping output parsers (Windows, Korean Windows and
// iputils text alike) and the address check of the ping query.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/ping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view output(reinterpret_cast<const char*>(data), size);

  const std::vector<int> times = pingTimes(output);
  const PingStats stats = pingStats(output);
  const std::optional<int> first = firstPingTime(output);

  if (stats.recv < 0 || static_cast<size_t>(stats.recv) > size / 5) __builtin_trap();
  for (int t : times) {
    if (t < 0) __builtin_trap();
  }
  if (times.empty()) {
    if (stats.avg != 0 || stats.min != 0 || stats.max != 0) __builtin_trap();
  } else if (!(stats.min <= stats.avg && stats.avg <= stats.max)) {
    __builtin_trap();
  }
  // The first time found is the first one listed, unless it did not fit.
  if (first && (times.empty() || times.front() != *first)) __builtin_trap();

  // An address taken is one of at most 45 characters of its alphabet.
  if (validIP(output)) {
    if (size > 45 || size < 2) __builtin_trap();
    for (char c : output) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                      (c >= 'A' && c <= 'F') || c == '.' || c == ':';
      if (!ok) __builtin_trap();
    }
  }
  return 0;
}
