// The socket calls of the local server. A socket is given as the system's
// handle value (a descriptor on POSIX, a SOCKET on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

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

// Up to n bytes received into buf: their count, 0 when the peer has ended
// its sending, -1 on an error. Blocks until something arrives; interrupted
// calls are resumed.
std::ptrdiff_t receiveSome(SocketHandle sock, void* buf, size_t n);

// As receiveSome, but the bytes stay queued for the next receive.
std::ptrdiff_t peekSome(SocketHandle sock, void* buf, size_t n);

// Sends up to n bytes: the count taken, or -1 on an error. A peer that has
// closed gives an error, never a signal.
std::ptrdiff_t sendSome(SocketHandle sock, const void* data, size_t n);

// Closes the socket; errors are ignored.
void closeSocket(SocketHandle sock);

// Listens again with the system's longest queue of pending connections;
// errors are ignored.
void widenListenQueue(SocketHandle sock);

// The numeric address and port of the socket's own end, or of its peer's;
// false when the system gives none.
enum class SocketEnd { kLocal, kPeer };
bool socketAddress(SocketHandle sock, SocketEnd end, std::string* ip, int* port);

// The error the calling thread's last failed socket call left (errno; on
// Windows WSAGetLastError), as a value: read it at once after the call
// that failed, before any other. Its message() is the system's text, in
// the user's language on Windows.
std::error_code lastSocketError();

// Options of a listening socket, set before it is bound: no other socket,
// of this program or another, may bind its address while it is open. On
// Windows that is SO_EXCLUSIVEADDRUSE alone (with SO_REUSEADDR set first,
// it cannot be set); elsewhere SO_REUSEADDR, which shares the address with
// no live socket. Errors are ignored.
void prepareListener(SocketHandle sock);

}  // namespace lanvela::platform
