// The socket calls of the local server that differ between systems. A
// socket is given as the system's handle value (a descriptor on POSIX, a
// SOCKET on Windows).
#pragma once

#include <cstdint>

namespace lanvela::platform {

using SocketHandle = std::intptr_t;

enum class SocketWait { kReadable, kWritable };

// 1 when the socket is ready, 0 when timeoutMs ran out, -1 on an error;
// timeoutMs -1 waits without end. Interrupted waits are resumed.
int waitSocket(SocketHandle sock, SocketWait what, int timeoutMs);

// Ends the sending side, or both sides; errors are ignored.
void shutdownSending(SocketHandle sock);
void shutdownBoth(SocketHandle sock);

// Sends every small write at once (no Nagle delay); errors are ignored.
void setNoDelay(SocketHandle sock);

// Flags for send(): writing to a closed peer must not raise a signal.
int sendFlags();

// Options of a listening socket, set before it is bound: no other socket,
// of this program or another, may bind its address while it is open. On
// Windows that is SO_EXCLUSIVEADDRUSE alone (with SO_REUSEADDR set first,
// it cannot be set); elsewhere SO_REUSEADDR, which shares the address with
// no live socket. Errors are ignored.
void prepareListener(SocketHandle sock);

}  // namespace lanvela::platform
