#include "platform/winsock_windows.h"

#include <cstring>

#include "platform/datagram.h"

namespace lanvela::platform {

namespace {

sockaddr_in socketAddress(const Ipv4& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, ip.data(), 4);
  return a;
}

class WindowsUdpSocket final : public UdpSocket {
 public:
  explicit WindowsUdpSocket(SOCKET s) : s_(s) {}
  ~WindowsUdpSocket() override { closesocket(s_); }

  bool send(const std::string& bytes) override {
    const int size = static_cast<int>(bytes.size());
    return ::send(s_, bytes.data(), size, 0) == size;
  }

  void sendTo(const Ipv4& to, uint16_t port, const std::string& bytes) override {
    const sockaddr_in a = socketAddress(to, port);
    sendto(s_, bytes.data(), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }

  bool waitReadable(DeadlineClock::time_point deadline) override {
    const int left = msLeft(deadline);
    if (left <= 0) return false;
    timeval limit{left / 1000, (left % 1000) * 1000};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_, &readable);
    return select(0, &readable, nullptr, nullptr, &limit) > 0;
  }

  Arrival receive(std::string& bytes, Ipv4* from) override {
    sockaddr_in sender{};
    int len = static_cast<int>(sizeof sender);
    int n = recvfrom(s_, buf_, static_cast<int>(sizeof buf_), 0,
                     reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) {
      const int err = WSAGetLastError();
      // WSAECONNRESET: the ICMP "port unreachable".
      if (err == WSAECONNRESET) return Arrival::kUnreachable;
      return err == WSAEMSGSIZE ? Arrival::kNone : Arrival::kFailed;
    }
    if (from != nullptr) {
      if (sender.sin_family != AF_INET) return Arrival::kNone;
      std::memcpy(from->data(), &sender.sin_addr, 4);
    }
    bytes.assign(buf_, static_cast<size_t>(n));
    return Arrival::kDatagram;
  }

 private:
  SOCKET s_;
  char buf_[65536];
};

// A UDP socket bound to local:0; INVALID_SOCKET when it cannot be made or
// bound.
SOCKET boundSocket(const Ipv4& local) {
  SOCKET s = openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  const sockaddr_in self = socketAddress(local, 0);
  if (bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

std::unique_ptr<UdpSocket> connectedUdpSocket(const Ipv4& peer, uint16_t port) {
  SOCKET s = openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return nullptr;
  auto socket = std::make_unique<WindowsUdpSocket>(s);
  const sockaddr_in to = socketAddress(peer, port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return nullptr;
  return socket;
}

std::unique_ptr<UdpSocket> multicastUdpSocket(const Ipv4& local) {
  SOCKET s = boundSocket(local);
  if (s == INVALID_SOCKET) return nullptr;
  auto socket = std::make_unique<WindowsUdpSocket>(s);
  IN_ADDR self{};
  std::memcpy(&self, local.data(), 4);
  const DWORD ttl = 1, loop = 0;
  if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&self),
                 sizeof self) != 0 ||
      setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl),
                 sizeof ttl) != 0 ||
      setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop),
                 sizeof loop) != 0)
    return nullptr;
  return socket;
}

std::unique_ptr<UdpSocket> solicitingUdpSocket(const Ipv4& local) {
  SOCKET s = boundSocket(local);
  if (s == INVALID_SOCKET) return nullptr;
  auto socket = std::make_unique<WindowsUdpSocket>(s);
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return nullptr;
  return socket;
}

}  // namespace lanvela::platform
