// Shared by the systems' Env implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lanvela::platform {

// Whether local (an interface's address) names an interface to send from
// as the multicast and neighbour calls need one: IPv4, neither loopback
// nor the unspecified address.
inline bool sendingAddress(const std::vector<uint8_t>& local) {
  return local.size() == 4 && local[0] != 127 &&
         !(local[0] == 0 && local[1] == 0 && local[2] == 0 && local[3] == 0);
}

// SolicitNeighbours sends at most this many datagrams from one socket: a
// datagram waiting for its neighbour counts against its socket's send
// buffer until the neighbour answers or fails.
inline constexpr size_t kSolicitedPerSocket = 16;

}  // namespace lanvela::platform
