// When the process ends: the rules alone, fed the time and what happens.
// shell/activity.cc drives one with the real clock, the watchdog thread
// and the exit threads, and acts on its answers.
#pragma once

#include <chrono>
#include <optional>

namespace lanvela {

using Clock = std::chrono::steady_clock;

// More than this without activity ends the process.
inline constexpr auto kIdleLimit = std::chrono::seconds(20);
inline constexpr auto kWatchdogPeriod = std::chrono::seconds(4);
// Before the first request: a browser started cold may show its first-run
// screen long before it loads the page.
inline constexpr auto kStartLimit = std::chrono::minutes(2);
// A watchdog wake-up this long after the previous one: the machine was
// suspended in between (on Windows the clock counts through sleep).
inline constexpr auto kSuspendGap = 2 * kWatchdogPeriod;
// How long a quit sent by an unloading page waits for the page to come
// back, as it does when it reloads.
inline constexpr auto kUnloadGrace = std::chrono::seconds(2);

class Lifetime {
 public:
  using Time = Clock::time_point;

  explicit Lifetime(Time start);

  // Start-up proper: the watchdog starts and the browser is about to be
  // opened. The start-up allowance counts from the latest call.
  void begin(Time now);

  // A request that counts as activity: ends the start-up allowance and
  // cancels a pending unload quit.
  void request(Time now);

  // A page holds a stream open. Opening is a request; while any stream is
  // open the process is not idle. Once the last one closes, idleness
  // counts from the close; a close is not a request.
  void streamOpened(Time now);
  void streamClosed(Time now);

  // A quit sent while the page unloads: ends the process after the grace
  // unless a request comes first.
  void unloadQuit(Time now);

  // The watchdog's check after each of its sleeps: whether to end the
  // process now.
  bool tick(Time now);

  // Whether a pending unload quit has waited its grace with no request and
  // no open stream.
  bool unloadDue(Time now) const;

  int openStreams() const { return streams_; }

 private:
  bool requested_ = false;
  Time idleFrom_;
  Time lastTick_;
  int streams_ = 0;
  std::optional<Time> unload_;
};

}  // namespace lanvela
