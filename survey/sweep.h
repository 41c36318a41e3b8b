// The host sweep: every survey port on .1 to .254 of one base, at most 300
// connection attempts in flight, progress every 200 ms.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lanvela {

// Called with a percentage; must return at once. May be empty.
using ProgressFn = std::function<void(int)>;

// Address text to the ports that accepted a connection, each list in the
// order the probes finished.
using OpenPortMap = std::map<std::string, std::vector<int>>;

inline constexpr int kHostCount = 254;
inline constexpr int kConnectTimeoutMs = 350;
inline constexpr int kMaxInFlight = 300;
inline constexpr int kTickMs = 200;
inline constexpr int kSweepScale = 95;

// Sweeps base.1 to base.254 (base: three octets) over the survey ports
// through the platform's TCP connect. During the sweep progress receives
// done * 95 / total every 200 ms; nothing is reported once it returns.
OpenPortMap sweep(const std::string& base, const ProgressFn& progress);

}  // namespace lanvela
