// The activity clock and the idle watchdog: the process lives while the
// page keeps sending requests.
#pragma once

#include <chrono>

namespace lanvela {

using Clock = std::chrono::steady_clock;

// Sets the activity clock to now.
void touch();

// Time since the last touch (or since the process started).
Clock::duration sinceActivity();

// More than this without activity ends the process.
inline constexpr auto kIdleLimit = std::chrono::seconds(20);
inline constexpr auto kWatchdogPeriod = std::chrono::seconds(4);

// Starts the watchdog thread: every 4 s it ends the process with status 0
// once more than 20 s have passed without activity.
void startWatchdog();

// Ends the process at once with status 0 after delay, from its own thread.
void exitLater(std::chrono::milliseconds delay);

}  // namespace lanvela
