#include "platform/datagram.h"

#include <exception>
#include <map>

namespace lanvela::platform {

namespace {

// The largest payload of one IPv4 UDP datagram.
constexpr std::size_t kMaxPayload = 65507;

// SolicitNeighbours sends at most this many datagrams from one socket: a
// datagram waiting for its neighbour counts against its socket's send
// buffer until the neighbour answers or fails.
constexpr std::size_t kSolicitedPerSocket = 16;

// Whether local (an interface's address) names an interface to send from
// as the multicast and neighbour calls need one: IPv4, neither loopback
// nor the unspecified address.
std::optional<Ipv4> sendingAddress(const std::vector<uint8_t>& local) {
  if (local.size() != 4 || local[0] == 127 ||
      (local[0] == 0 && local[1] == 0 && local[2] == 0 && local[3] == 0))
    return std::nullopt;
  return Ipv4{local[0], local[1], local[2], local[3]};
}

// Whether accept takes datagram (any, when it is empty); a check that
// throws takes nothing.
bool takes(const DatagramCheck& accept, const std::string& datagram) {
  if (!accept) return true;
  try {
    return accept(datagram);
  } catch (const std::exception&) {
    return false;
  }
}

std::string dotted(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
         "." + std::to_string(a[3]);
}

}  // namespace

std::optional<std::string> udpRequest(const std::string& ip, int port,
                                      const std::string& payload, int timeout_ms,
                                      const DatagramCheck& accept) {
  const std::optional<Ipv4> peer = parseDottedIPv4(ip);
  if (!peer || payload.size() > kMaxPayload) return std::nullopt;
  std::unique_ptr<UdpSocket> socket = connectedUdpSocket(*peer, static_cast<uint16_t>(port));
  if (!socket || !socket->send(payload)) return std::nullopt;
  const auto deadline = deadlineIn(timeout_ms);
  std::string datagram;
  while (socket->waitReadable(deadline)) {
    switch (socket->receive(datagram, nullptr)) {
      case Arrival::kDatagram:
        if (takes(accept, datagram)) return datagram;
        break;
      case Arrival::kNone:
        break;
      case Arrival::kUnreachable:  // nothing listens there
      case Arrival::kFailed:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<Datagram> multicastRequest(const std::vector<uint8_t>& local,
                                       const std::string& group, int port,
                                       const std::vector<std::string>& payloads,
                                       int window_ms, std::size_t maxDatagrams,
                                       std::size_t maxPerSender) {
  // Loopback and the unspecified address name no interface to send on.
  const std::optional<Ipv4> self = sendingAddress(local);
  if (!self || port <= 0 || port > 65535) return {};
  const std::optional<Ipv4> to = parseDottedIPv4(group);
  if (!to || ((*to)[0] & 0xF0) != 0xE0) return {};
  std::unique_ptr<UdpSocket> socket = multicastUdpSocket(*self);
  if (!socket) return {};
  for (const std::string& p : payloads) {
    if (p.size() <= kMaxPayload) socket->sendTo(*to, static_cast<uint16_t>(port), p);
  }
  std::vector<Datagram> got;
  std::map<Ipv4, std::size_t> kept;
  const auto deadline = deadlineIn(window_ms);
  std::string bytes;
  Ipv4 from{};
  while (got.size() < maxDatagrams && socket->waitReadable(deadline)) {
    const Arrival arrival = socket->receive(bytes, &from);
    // A "port unreachable" from one listener ends nothing.
    if (arrival == Arrival::kFailed) break;
    if (arrival != Arrival::kDatagram || kept[from] >= maxPerSender) continue;
    ++kept[from];
    got.push_back({dotted(from), bytes});
  }
  return got;
}

// Without administrator rights: a datagram the stack must resolve the
// neighbour for, as for any other.
bool solicitNeighbours(const IPv4& local, const std::vector<IPv4>& ips) {
  const std::optional<Ipv4> self = sendingAddress({local.begin(), local.end()});
  if (!self) return false;
  std::unique_ptr<UdpSocket> socket = solicitingUdpSocket(*self);
  if (!socket) return false;
  std::size_t sent = 0;
  for (const IPv4& to : ips) {
    if (sent == kSolicitedPerSocket) {
      socket.reset();
      if (!(socket = solicitingUdpSocket(*self))) return true;
      sent = 0;
    }
    socket->sendTo(to, kDiscardPort, "");
    ++sent;
  }
  return true;
}

}  // namespace lanvela::platform
