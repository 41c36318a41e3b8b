#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

int sendFlags() { return 0; }

void prepareListener(SocketHandle sock) {
  BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace lanvela::platform
