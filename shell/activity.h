// The activity clock and the idle watchdog: the process lives while the
// page keeps talking to it (the rules are shell/lifetime.h's).
#pragma once

#include <chrono>

#include "shell/lifetime.h"

namespace lanvela {

// Sets the activity clock to now: a request of the page.
void touch();

// Time since the last touch (or since the process started).
Clock::duration sinceActivity();

// Start-up's own refresh of the clock, which begins the allowance for the
// browser's start, then the watchdog thread: every 4 s it asks the
// lifetime rules whether the process should end, and ends it with status 0
// if so.
void startWatchdog();

// An open stream of a page: counted from construction to destruction.
class StreamHold {
 public:
  StreamHold();
  ~StreamHold();
  StreamHold(const StreamHold&) = delete;
  StreamHold& operator=(const StreamHold&) = delete;
};

// A quit sent by an unloading page: ends the process with status 0 once
// the grace has passed with no request and no open stream.
void unloadQuit();

// Ends the process at once with status 0 after delay, from its own thread.
void exitLater(std::chrono::milliseconds delay);

}  // namespace lanvela
