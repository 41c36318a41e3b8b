#include "platform/winsock_windows.h"

#include <algorithm>

#include "platform/tcp_converse.h"

namespace lanvela::platform {

namespace {

timeval limitOf(DeadlineClock::time_point deadline) {
  const int ms = msLeft(deadline);
  return timeval{ms / 1000, (ms % 1000) * 1000};
}

enum class Ready { kYes, kNo, kFailed };

Ready waitFor(SOCKET s, bool write, DeadlineClock::time_point deadline) {
  if (msLeft(deadline) <= 0) return Ready::kNo;
  timeval limit = limitOf(deadline);
  fd_set wanted, failed;
  FD_ZERO(&wanted);
  FD_ZERO(&failed);
  FD_SET(s, &wanted);
  FD_SET(s, &failed);
  int n = write ? select(0, nullptr, &wanted, &failed, &limit)
                : select(0, &wanted, nullptr, &failed, &limit);
  if (n < 0 || FD_ISSET(s, &failed)) return Ready::kFailed;
  return n > 0 && FD_ISSET(s, &wanted) ? Ready::kYes : Ready::kNo;
}

class WindowsChannel final : public TcpChannel {
 public:
  explicit WindowsChannel(SOCKET s) : s_(s) {}

  bool sendAll(const std::string& bytes,
               DeadlineClock::time_point deadline) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int chunk =
          static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
      int n = send(s_, bytes.data() + sent, chunk, 0);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        if (waitFor(s_, true, deadline) != Ready::kYes) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  bool receive(std::string& into, std::size_t most,
               DeadlineClock::time_point deadline) override {
    char buf[16384];
    const int want = static_cast<int>(std::min(most, sizeof buf));
    for (;;) {
      if (waitFor(s_, false, deadline) != Ready::kYes) return false;
      int n = recv(s_, buf, want, 0);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return false;  // closed by the peer, or reset
    }
  }

 private:
  SOCKET s_;
};

}  // namespace

bool tcpConverse(const std::string& ip, int port, int timeout_ms,
                 std::size_t maxBytes, const TcpTurn& turn) {
  const auto deadline = deadlineIn(timeout_ms);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  if (port <= 0 || port > 65535 || ip.find('\0') != std::string::npos ||
      inet_pton(AF_INET, ip.c_str(), &peer.sin_addr) != 1) {
    return false;
  }
  SOCKET s = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  bool connected = false;
  u_long nonblocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonblocking) == 0) {
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
      connected = true;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      // A refused or failed attempt shows in the exception set.
      connected = waitFor(s, true, deadline) == Ready::kYes;
    }
  }
  bool ok = false;
  if (connected) {
    WindowsChannel channel(s);
    ok = holdConversation(channel, deadline, maxBytes, turn);
  }
  closesocket(s);
  return ok;
}

}  // namespace lanvela::platform
