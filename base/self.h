// The program's own loopback listener, so that what the program fetches
// from devices is never sent back to it.
#pragma once

#include <string>
#include <string_view>

namespace lanvela {

// The port of the program's own listener; set once at start-up, right
// after the listener is opened. 0: no listener.
void setOwnPort(int port);
int ownPort();

// Sets the own port for the life of the scope, then puts the previous one
// back; for tests.
class ScopedOwnPort {
 public:
  explicit ScopedOwnPort(int port) : previous_(ownPort()) { setOwnPort(port); }
  ~ScopedOwnPort() { setOwnPort(previous_); }
  ScopedOwnPort(const ScopedOwnPort&) = delete;
  ScopedOwnPort& operator=(const ScopedOwnPort&) = delete;

 private:
  int previous_;
};

// Whether host names this machine's loopback as a connection would reach
// it: 127.0.0.0/8 and 0.0.0.0/8 in any IPv4 form the resolver reads
// (decimal, octal, hexadecimal, fewer than four parts), "localhost" and
// the names under it in any letter case, ::1, ::, and the IPv4-mapped and
// IPv4-compatible forms of those IPv4 addresses. A single trailing dot and
// IPv6 brackets and zone are allowed.
bool isLoopbackHost(std::string_view host);

// Whether a connection to host:port reaches the own listener: port is
// ownPort() (not 0) and host a loopback host.
bool isOwnListener(std::string_view host, int port);

// Whether a request for url would go to the own listener. With a listener
// set, also true for a url whose host and port cannot be told (it does not
// parse, or its host has bytes beyond ASCII, which the client would turn
// into another name).
bool reachesOwnListener(const std::string& url);

// Whether url is http or https and goes to host itself (the same address
// text, no name resolved), and not to the program's own listener: where a
// device may send the program on.
bool staysOnHost(const std::string& url, const std::string& host);

}  // namespace lanvela
