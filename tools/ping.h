// The ping test: one address pinged four times, the replies reduced to
// counts and round-trip times.
#pragma once

#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "platform/env.h"

namespace lanvela {

// Whether text is a literal IP address as it stands: dotted-decimal IPv4
// (four numbers of at most 255, no leading zeros) or IPv6 without a zone
// index. Nothing is trimmed.
bool validIP(std::string_view text);

struct PingStats {
  int recv = 0;  // replies
  int avg = 0;   // mean of the times, remainder dropped; 0 without times
  int min = 0;
  int max = 0;
};

// The counts of what came back.
PingStats pingStats(const platform::PingResult& result);

// "/pingrun?ip=": ip pinged four times when it is an address (validIP),
// {"alive":...,"avg":...,"ip":ip,"max":...,"min":...,"ok":true,"recv":...,
// "sent":4}; else nothing is sent and the reply is {"err":"잘못된 IP","ok":false}.
Json pingTest(const std::string& ip);

}  // namespace lanvela
