#include "platform/winsock_windows.h"

#include <cstring>
#include <cwchar>

namespace lanvela::platform {

bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET openSocket(int family, int type, int protocol) {
  if (!startWinsock()) return INVALID_SOCKET;
  return WSASocketW(family, type, protocol, nullptr, 0,
                    WSA_FLAG_NO_HANDLE_INHERIT);
}

int peerAddress(const std::string& ip, int port, sockaddr_storage* peer) {
  *peer = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(peer);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(peer);
  if (ip.find('\0') != std::string::npos) return 0;
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<u_short>(port));
    return static_cast<int>(sizeof *v4);
  }
  if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<u_short>(port));
    return static_cast<int>(sizeof *v6);
  }
  return 0;
}

std::vector<uint8_t> addressBytes(const sockaddr* sa) {
  if (sa == nullptr) return {};
  if (sa->sa_family == AF_INET) {
    const auto* p = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
    return {p, p + 4};
  }
  if (sa->sa_family == AF_INET6) {
    const auto* p = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
    return {p, p + 16};
  }
  return {};
}

std::vector<uint8_t> udpLocalAddress(const std::string& ip, int port) {
  sockaddr_storage peer;
  int peer_len = peerAddress(ip, port, &peer);
  if (peer_len == 0) return {};
  SOCKET s = openSocket(peer.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return {};
  std::vector<uint8_t> out;
  sockaddr_storage local{};
  int local_len = static_cast<int>(sizeof local);
  // Connecting a datagram socket sends nothing; it picks the route.
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), peer_len) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) == 0) {
    out = addressBytes(reinterpret_cast<const sockaddr*>(&local));
  }
  closesocket(s);
  return out;
}

bool tcpConnect(const IPv4& ip, int port, int timeout_ms) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  std::memcpy(&peer.sin_addr, ip.data(), 4);
  const int peer_len = static_cast<int>(sizeof peer);
  SOCKET s = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  bool ok = false;
  u_long nonblocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonblocking) == 0) {
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), peer_len) == 0) {
      ok = true;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      int ms = timeout_ms > 0 ? timeout_ms : 0;
      timeval limit{ms / 1000, (ms % 1000) * 1000};
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      // Winsock reports a connection made in the write set and a refused
      // or failed attempt in the exception set, so SO_ERROR need not be
      // asked (under Wine each call is a round trip to the server).
      ok = select(0, nullptr, &writable, &failed, &limit) > 0 &&
           FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
    }
  }
  closesocket(s);
  return ok;
}

std::vector<std::string> reverseLookup(const std::string& ip) {
  sockaddr_storage peer;
  int peer_len = peerAddress(ip, 0, &peer);
  if (peer_len == 0 || peer.ss_family != AF_INET || !startWinsock()) {
    return {};
  }
  wchar_t host[NI_MAXHOST];
  if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&peer), peer_len, host,
                   NI_MAXHOST, nullptr, 0, NI_NAMEREQD) != 0) {
    return {};
  }
  return {narrow(host, std::wcslen(host))};
}

}  // namespace lanvela::platform
