#include "platform/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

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

int sendFlags() { return MSG_NOSIGNAL; }

void prepareListener(SocketHandle sock) {
  int on = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace lanvela::platform
