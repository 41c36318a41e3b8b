// Waiting on a descriptor until a deadline, for the POSIX sources of
// platform/ only.
#pragma once

#include <poll.h>

#include <cerrno>

#include "platform/deadline.h"

namespace lanvela::platform {

// Whether fd became ready for events before deadline; interrupted waits
// are resumed, a failed one is false.
inline bool waitReady(int fd, short events, DeadlineClock::time_point deadline) {
  for (;;) {
    int left = msLeft(deadline);
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace lanvela::platform
