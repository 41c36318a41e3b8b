#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/datagram.h"
#include "platform/wait_posix.h"

namespace lanvela::platform {

namespace {

sockaddr_in socketAddress(const Ipv4& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, ip.data(), 4);
  return a;
}

class PosixUdpSocket final : public UdpSocket {
 public:
  explicit PosixUdpSocket(int fd) : fd_(fd) {}
  ~PosixUdpSocket() override { ::close(fd_); }

  bool send(const std::string& bytes) override {
    return ::send(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  }

  void sendTo(const Ipv4& to, uint16_t port, const std::string& bytes) override {
    const sockaddr_in a = socketAddress(to, port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
             sizeof a);
  }

  bool waitReadable(DeadlineClock::time_point deadline) override {
    return waitReady(fd_, POLLIN, deadline);
  }

  Arrival receive(std::string& bytes, Ipv4* from) override {
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    ssize_t n = ::recvfrom(fd_, buf_, sizeof buf_, 0, reinterpret_cast<sockaddr*>(&sender),
                           &len);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return Arrival::kNone;
      return errno == ECONNREFUSED ? Arrival::kUnreachable : Arrival::kFailed;
    }
    if (from != nullptr) {
      if (sender.sin_family != AF_INET) return Arrival::kNone;
      std::memcpy(from->data(), &sender.sin_addr, 4);
    }
    bytes.assign(buf_, static_cast<size_t>(n));
    return Arrival::kDatagram;
  }

 private:
  int fd_;
  char buf_[65536];
};

// A UDP socket bound to local:0; -1 when it cannot be made or bound.
int boundSocket(const Ipv4& local, int flags) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return -1;
  const sockaddr_in self = socketAddress(local, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<UdpSocket> connectedUdpSocket(const Ipv4& peer, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto socket = std::make_unique<PosixUdpSocket>(fd);
  const sockaddr_in to = socketAddress(peer, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return nullptr;
  return socket;
}

std::unique_ptr<UdpSocket> multicastUdpSocket(const Ipv4& local) {
  int fd = boundSocket(local, 0);
  if (fd < 0) return nullptr;
  auto socket = std::make_unique<PosixUdpSocket>(fd);
  in_addr self{};
  std::memcpy(&self, local.data(), 4);
  const unsigned char ttl = 1, loop = 0;
  if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &self, sizeof self) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
    return nullptr;
  return socket;
}

std::unique_ptr<UdpSocket> solicitingUdpSocket(const Ipv4& local) {
  int fd = boundSocket(local, SOCK_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixUdpSocket>(fd);
}

}  // namespace lanvela::platform
