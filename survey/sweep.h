// The host sweep: the survey ports on .1 to .254 of one base, at most 300
// connection attempts in flight, progress every 200 ms. On the network of
// a local interface only the addresses that answer ARP are tried.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "survey/environment.h"

namespace lanvela {

// Called with a percentage; must return at once. May be empty.
using ProgressFn = std::function<void(int)>;

// Address to the ports that accepted a connection, each list in the order
// the probes finished.
using OpenPortMap = std::map<IPv4, std::vector<int>>;

inline constexpr int kHostCount = 254;
inline constexpr int kConnectTimeoutMs = 350;
inline constexpr int kMaxInFlight = 300;
inline constexpr int kTickMs = 200;
inline constexpr int kSweepScale = 95;

// The ARP step: the addresses are asked kArpChunk every kArpPaceMs (a
// burst of broadcasts for a whole /24 overruns small switches, access
// points and the kernel's own input queue); the table is read every
// kArpPollMs; counted from the last of these first requests, the
// addresses that answered by kArpFirstLookMs are swept while the step goes
// on, those still silent at kArpRetryMs are asked again, and the step ends
// at kArpWindowMs, past the system's own retransmission of that last
// request (one second after it on Windows and Linux). It has kArpScale of
// the sweep's progress.
inline constexpr int kArpChunk = 4;
inline constexpr int kArpPaceMs = 2;
inline constexpr int kArpPollMs = 50;
inline constexpr int kArpFirstLookMs = 120;
inline constexpr int kArpRetryMs = 370;
inline constexpr int kArpWindowMs = 1120;
inline constexpr int kArpScale = 20;

// Sweeps base.1 to base.254 over the survey ports through the platform's
// TCP connect. During the sweep progress receives done * kSweepScale /
// total every kTickMs; nothing is reported once it returns.
OpenPortMap sweep(const Net24& base, const ProgressFn& progress);

// The address (with its mask) of the first of interfaces, other than
// loopback, on whose network the /24 base lies (address and mask agree
// with it; without a mask, its first three octets are base's).
std::optional<platform::InterfaceAddress> localInterfaceOn(
    const Net24& base, const std::vector<platform::InterfaceAddress>& interfaces);

struct SweepResult {
  OpenPortMap open;
  bool arpFirst = false;  // only the addresses that answered ARP were tried
  std::string fullWhy;    // otherwise why every address was tried
  int tried = 0;          // addresses whose ports were tried
  double seconds = 0;     // the whole sweep, the ARP step included
};

// The sweep of a survey. Where arpFirstAllowed, base is the network of one
// of interfaces (not loopback) that holds the whole /24, and the system's
// neighbour table can be read and asked to resolve, only the addresses
// that answer ARP (and the PC's own) are tried, after the ARP step;
// otherwise sweep(). Progress as sweep's, the ARP step its first
// kArpScale percent. The open ports are those the full sweep finds.
SweepResult sweepNetwork(const Net24& base,
                         const std::vector<platform::InterfaceAddress>& interfaces,
                         const ProgressFn& progress, bool arpFirstAllowed = true);

// The survey's one line about its sweep, for standard error: the range,
// which sweep ran and why, how many addresses and how long.
std::string sweepLogLine(const Net24& base, const SweepResult& r);

}  // namespace lanvela
