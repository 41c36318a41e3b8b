// The datagram calls of Env (UdpRequest, MulticastRequest,
// SolicitNeighbours), the same on every system: each system supplies its
// UDP sockets (datagram_posix.cc, datagram_windows.cc).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/deadline.h"
#include "platform/env.h"

namespace lanvela::platform {

using Ipv4 = IPv4;

// ---- each system's half ----

// What one receive gave.
enum class Arrival {
  kDatagram,     // a datagram, whole
  kNone,         // nothing taken (interrupted, or passed over): wait again
  kUnreachable,  // an ICMP "port unreachable" came back for an earlier send
  kFailed,
};

// A UDP socket, closed with the object; no child process inherits it.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // Sends bytes as one datagram to the connected peer; whether all went.
  virtual bool send(const std::string& bytes) = 0;
  // Sends bytes as one datagram to to:port; failures are ignored.
  virtual void sendTo(const Ipv4& to, uint16_t port, const std::string& bytes) = 0;
  // Whether a datagram (or an error) can be received before deadline.
  virtual bool waitReadable(DeadlineClock::time_point deadline) = 0;
  // Receives the next datagram into bytes, its sender into *from when from
  // is given (a sender that is not IPv4 gives kNone).
  virtual Arrival receive(std::string& bytes, Ipv4* from) = 0;
};

// Connected to peer:port (the system passes on datagrams from that peer
// only); nullptr when it cannot be made.
std::unique_ptr<UdpSocket> connectedUdpSocket(const Ipv4& peer, uint16_t port);
// Bound to an ephemeral port of local and sending multicast through that
// interface only, TTL 1, our own datagrams not looped back.
std::unique_ptr<UdpSocket> multicastUdpSocket(const Ipv4& local);
// Bound to an ephemeral port of local; its sends never wait.
std::unique_ptr<UdpSocket> solicitingUdpSocket(const Ipv4& local);

// ---- the shared half: the Env calls ----

std::optional<std::string> udpRequest(const std::string& ip, int port,
                                      const std::string& payload, int timeout_ms,
                                      const DatagramCheck& accept);
std::vector<Datagram> multicastRequest(const std::vector<uint8_t>& local,
                                       const std::string& group, int port,
                                       const std::vector<std::string>& payloads,
                                       int window_ms, std::size_t maxDatagrams,
                                       std::size_t maxPerSender);
bool solicitNeighbours(const IPv4& local, const std::vector<IPv4>& ips);

}  // namespace lanvela::platform
