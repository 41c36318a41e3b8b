#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdlib>

#include "platform/error_windows.h"

namespace lanvela::platform {

int waitSocket(SocketHandle sock, SocketWait what, int timeoutMs) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(sock);
  p.events = what == SocketWait::kReadable ? POLLRDNORM : POLLWRNORM;
  int r = WSAPoll(&p, 1, timeoutMs);
  return r == SOCKET_ERROR ? -1 : r;
}

void shutdownSending(SocketHandle sock) { ::shutdown(static_cast<SOCKET>(sock), SD_SEND); }

void shutdownBoth(SocketHandle sock) { ::shutdown(static_cast<SOCKET>(sock), SD_BOTH); }

void setNoDelay(SocketHandle sock) {
  BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(sock), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&on), sizeof on);
}

namespace {

// Winsock's codes, with the system's text for them.
class WinsockCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "winsock"; }
  std::string message(int code) const override {
    return systemMessage(static_cast<unsigned long>(code));
  }
};

// Winsock takes int lengths; a longer request is cut to the largest.
int winLength(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

std::ptrdiff_t receiveSome(SocketHandle sock, void* buf, size_t n) {
  return ::recv(static_cast<SOCKET>(sock), static_cast<char*>(buf), winLength(n), 0);
}

std::ptrdiff_t peekSome(SocketHandle sock, void* buf, size_t n) {
  return ::recv(static_cast<SOCKET>(sock), static_cast<char*>(buf), winLength(n), MSG_PEEK);
}

std::ptrdiff_t sendSome(SocketHandle sock, const void* data, size_t n) {
  return ::send(static_cast<SOCKET>(sock), static_cast<const char*>(data), winLength(n), 0);
}

void closeSocket(SocketHandle sock) { ::closesocket(static_cast<SOCKET>(sock)); }

void widenListenQueue(SocketHandle sock) { ::listen(static_cast<SOCKET>(sock), SOMAXCONN); }

bool socketAddress(SocketHandle sock, SocketEnd end, std::string* ip, int* port) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  const SOCKET s = static_cast<SOCKET>(sock);
  if ((end == SocketEnd::kPeer ? ::getpeername(s, sa, &len) : ::getsockname(s, sa, &len)) != 0)
    return false;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (::getnameinfo(sa, len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  *ip = host;
  *port = std::atoi(serv);
  return true;
}

std::error_code lastSocketError() {
  static const WinsockCategory category;
  return {WSAGetLastError(), category};
}

void prepareListener(SocketHandle sock) {
  BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace lanvela::platform
