#include "tools/ping.h"

#include <algorithm>
#include <cstdint>

#include "base/json.h"
#include "base/text.h"
#include "platform/ipv4_text.h"

namespace lanvela {

namespace {

constexpr int kTestCount = 4;

// The 16-bit groups of one side of "::", or -1 when it is malformed. An
// IPv4 tail counts as two groups and is allowed only where last is true.
int ipv6Groups(std::string_view side, bool last) {
  if (side.empty()) return 0;
  int groups = 0;
  size_t i = 0;
  for (;;) {
    size_t end = side.find(':', i);
    std::string_view group =
        side.substr(i, end == std::string_view::npos ? std::string_view::npos
                                                     : end - i);
    if (end == std::string_view::npos && last &&
        group.find('.') != std::string_view::npos) {
      return platform::parseDottedIPv4(group) ? groups + 2 : -1;
    }
    if (group.empty() || group.size() > 4 ||
        !std::all_of(group.begin(), group.end(), [](char c) { return hexDigit(c) >= 0; })) {
      return -1;
    }
    ++groups;
    if (end == std::string_view::npos) return groups;
    i = end + 1;
  }
}

bool validIPv6(std::string_view s) {
  size_t gap = s.find("::");
  if (gap == std::string_view::npos) return ipv6Groups(s, true) == 8;
  if (s.find("::", gap + 1) != std::string_view::npos) return false;
  int head = ipv6Groups(s.substr(0, gap), false);
  int tail = ipv6Groups(s.substr(gap + 2), true);
  // "::" stands for at least one group of zeros.
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

}  // namespace

bool validIP(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return validIPv6(text);
  return platform::parseDottedIPv4(text).has_value();
}

PingStats pingStats(const platform::PingResult& result) {
  PingStats s;
  s.recv = result.replies;
  const std::vector<int>& times = result.timesMs;
  if (!times.empty()) {
    int64_t sum = 0;
    for (int t : times) sum += t;
    s.avg = static_cast<int>(sum / static_cast<int64_t>(times.size()));
    s.min = *std::min_element(times.begin(), times.end());
    s.max = *std::max_element(times.begin(), times.end());
  }
  return s;
}

Json pingTest(const std::string& ip) {
  if (!validIP(ip)) return jsonMap({{"ok", false}, {"err", "잘못된 IP"}});
  PingStats s = pingStats(platform::env().Ping(ip, kTestCount));
  return jsonMap({{"alive", s.recv > 0},
                  {"avg", s.avg},
                  {"ip", ip},
                  {"max", s.max},
                  {"min", s.min},
                  {"ok", true},
                  {"recv", s.recv},
                  {"sent", kTestCount}});
}

}  // namespace lanvela
