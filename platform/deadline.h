// The deadlines of the socket calls: a steady clock and the time left.
#pragma once

#include <chrono>

namespace lanvela::platform {

using DeadlineClock = std::chrono::steady_clock;

// timeoutMs from now; a negative one counts as 0.
inline DeadlineClock::time_point deadlineIn(int timeoutMs) {
  return DeadlineClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

// Milliseconds left until deadline, 0 once it has passed.
inline int msLeft(DeadlineClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - DeadlineClock::now())
                  .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace lanvela::platform
