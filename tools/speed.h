// The internet speed test: latency, download and upload against the
// speed-test service of the settings.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace lanvela {

inline constexpr int64_t kLatencyBytes = 1000;
inline constexpr int64_t kDownloadBytes = 25000000;
inline constexpr int64_t kUploadBytes = 10000000;
inline constexpr long kSpeedRequestLimitMs = 70000;

// Megabits per second for bytes moved in seconds; 0 unless seconds > 0.
double mbps(int64_t bytes, double seconds);

// The three measurements against the service at base (scheme, host and
// optional port, no trailing slash), in order, each once; the reply
// object of "/speedtest" (against the settings' service).
Json speedTest(const std::string& base);

}  // namespace lanvela
