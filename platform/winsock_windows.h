// Winsock for the Windows sources of platform/ only: started once for the
// process, sockets that no child inherits, numeric addresses; and the
// Env's socket calls made with them.
#pragma once

#include "platform/system_windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipv4_text.h"

namespace lanvela::platform {

// Winsock, started once for the process before the first socket call.
bool startWinsock();

// A socket that no child process inherits; INVALID_SOCKET on failure.
SOCKET openSocket(int family, int type, int protocol);

// A numeric IPv4 or IPv6 address with a port; length 0 when ip is not one.
int peerAddress(const std::string& ip, int port, sockaddr_storage* peer);

// The 4 or 16 bytes of an IPv4 or IPv6 socket address; empty otherwise.
std::vector<uint8_t> addressBytes(const sockaddr* sa);

// Env::UdpLocalAddress, Env::TcpConnect and Env::ReverseLookup.
std::vector<uint8_t> udpLocalAddress(const std::string& ip, int port);
bool tcpConnect(const IPv4& ip, int port, int timeout_ms);
std::vector<std::string> reverseLookup(const std::string& ip);

}  // namespace lanvela::platform
