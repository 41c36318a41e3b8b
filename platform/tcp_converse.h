// The conversation of Env::TcpConverse, the same on every system: each
// system supplies the connected socket's sends and receives.
#pragma once

#include <cstddef>
#include <string>

#include "platform/deadline.h"
#include "platform/env.h"

namespace lanvela::platform {

// A connected TCP socket, closed by its owner.
class TcpChannel {
 public:
  virtual ~TcpChannel() = default;
  // Sends every byte before deadline.
  virtual bool sendAll(const std::string& bytes,
                       DeadlineClock::time_point deadline) = 0;
  // Appends what arrives next, 1 to most bytes, before deadline; false when
  // nothing did, the peer closed or the socket failed.
  virtual bool receive(std::string& into, std::size_t most,
                       DeadlineClock::time_point deadline) = 0;
};

// Drives turn over channel as Env::TcpConverse describes.
bool holdConversation(TcpChannel& channel, DeadlineClock::time_point deadline,
                      std::size_t maxBytes, const TcpTurn& turn);

// The system's implementation of Env::TcpConverse.
bool tcpConverse(const std::string& ip, int port, int timeout_ms,
                 std::size_t maxBytes, const TcpTurn& turn);

}  // namespace lanvela::platform
