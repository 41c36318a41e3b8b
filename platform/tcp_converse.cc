#include "platform/tcp_converse.h"

#include <exception>

namespace lanvela::platform {

bool holdConversation(TcpChannel& channel, DeadlineClock::time_point deadline,
                      std::size_t maxBytes, const TcpTurn& turn) {
  if (!turn) return false;
  try {
    std::string received;
    std::size_t total = 0;
    TcpStep step = turn(received);
    for (;;) {
      switch (step.action) {
        case TcpStep::Action::kDone:
          return true;
        case TcpStep::Action::kSend:
          if (!channel.sendAll(step.bytes, deadline)) return false;
          received.clear();
          break;
        case TcpStep::Action::kRead:
          break;
        default:
          return false;
      }
      if (total >= maxBytes) return false;
      const std::size_t before = received.size();
      if (!channel.receive(received, maxBytes - total, deadline)) return false;
      total += received.size() - before;
      step = turn(received);
    }
  } catch (const std::exception&) {
    return false;  // a turn that threw, or no memory for the bytes
  }
}

}  // namespace lanvela::platform
