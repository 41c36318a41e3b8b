#include "platform/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace lanvela::platform {

int waitSocket(SocketHandle sock, SocketWait what, int timeoutMs) {
  pollfd p{};
  p.fd = static_cast<int>(sock);
  p.events = what == SocketWait::kReadable ? POLLIN : POLLOUT;
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : r;
}

void shutdownSending(SocketHandle sock) { ::shutdown(static_cast<int>(sock), SHUT_WR); }

void shutdownBoth(SocketHandle sock) { ::shutdown(static_cast<int>(sock), SHUT_RDWR); }

void setNoDelay(SocketHandle sock) {
  int on = 1;
  setsockopt(static_cast<int>(sock), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

namespace {

std::ptrdiff_t resumed(auto call) {
  ssize_t r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

std::ptrdiff_t receiveSome(SocketHandle sock, void* buf, size_t n) {
  return resumed([&] { return ::recv(static_cast<int>(sock), buf, n, 0); });
}

std::ptrdiff_t peekSome(SocketHandle sock, void* buf, size_t n) {
  return resumed([&] { return ::recv(static_cast<int>(sock), buf, n, MSG_PEEK); });
}

std::ptrdiff_t sendSome(SocketHandle sock, const void* data, size_t n) {
  return resumed([&] { return ::send(static_cast<int>(sock), data, n, MSG_NOSIGNAL); });
}

void closeSocket(SocketHandle sock) { ::close(static_cast<int>(sock)); }

void widenListenQueue(SocketHandle sock) { ::listen(static_cast<int>(sock), SOMAXCONN); }

bool socketAddress(SocketHandle sock, SocketEnd end, std::string* ip, int* port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  const int fd = static_cast<int>(sock);
  if ((end == SocketEnd::kPeer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0)
    return false;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (::getnameinfo(sa, len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  *ip = host;
  *port = std::atoi(serv);
  return true;
}

std::error_code lastSocketError() { return {errno, std::system_category()}; }

void prepareListener(SocketHandle sock) {
  int on = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace lanvela::platform
