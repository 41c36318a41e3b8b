// What the benchmarks measure of their own process, and the listeners they
// set up as devices; one implementation per system, chosen by CMake.
#pragma once

#include <string>

namespace lanvela::bench {

// CPU time (user and system) used by this process so far.
double cpuSeconds();
// The largest resident size this process has had, in MiB.
double peakMiB();
// A TCP listener on ip:port (backlog 512), or -1 after printing why.
long long listenOn(const std::string& ip, int port);
void closeListener(long long handle);

}  // namespace lanvela::bench
