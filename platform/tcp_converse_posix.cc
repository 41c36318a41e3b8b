#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/tcp_converse.h"
#include "platform/wait_posix.h"

namespace lanvela::platform {

namespace {

class PosixChannel final : public TcpChannel {
 public:
  explicit PosixChannel(int fd) : fd_(fd) {}

  bool sendAll(const std::string& bytes,
               DeadlineClock::time_point deadline) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent,
                         MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitReady(fd_, POLLOUT, deadline)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  bool receive(std::string& into, std::size_t most,
               DeadlineClock::time_point deadline) override {
    char buf[16384];
    const std::size_t want = std::min(most, sizeof buf);
    for (;;) {
      if (!waitReady(fd_, POLLIN, deadline)) return false;
      ssize_t n = ::recv(fd_, buf, want, 0);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        continue;
      return false;  // closed by the peer, or reset
    }
  }

 private:
  int fd_;
};

}  // namespace

bool tcpConverse(const std::string& ip, int port, int timeout_ms,
                 std::size_t maxBytes, const TcpTurn& turn) {
  const auto deadline = deadlineIn(timeout_ms);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (port <= 0 || port > 65535 ||
      ::inet_pton(AF_INET, ip.c_str(), &peer.sin_addr) != 1) {
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS && waitReady(fd, POLLOUT, deadline)) {
    int err = 0;
    socklen_t len = sizeof err;
    connected =
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  bool ok = false;
  if (connected) {
    PosixChannel channel(fd);
    ok = holdConversation(channel, deadline, maxBytes, turn);
  }
  ::close(fd);
  return ok;
}

}  // namespace lanvela::platform
