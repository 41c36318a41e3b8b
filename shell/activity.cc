#include "shell/activity.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace lanvela {

namespace {

std::mutex g_mu;
// Set while globals initialise, before start-up proper.
Clock::time_point g_last = Clock::now();
Lifetime g_life(g_last);

// Asks the rules, under the clock's lock, whether to end now; ends the
// process at once with status 0 if so.
template <typename Ask>
void endIf(Ask ask) {
  bool end;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    end = ask(Clock::now());
  }
  if (end) std::_Exit(0);
}

}  // namespace

void touch() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_last = Clock::now();
  g_life.request(g_last);
}

Clock::duration sinceActivity() {
  std::lock_guard<std::mutex> lock(g_mu);
  return Clock::now() - g_last;
}

void startWatchdog() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_last = Clock::now();
    g_life.begin(g_last);
  }
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(kWatchdogPeriod);
      endIf([](Clock::time_point now) { return g_life.tick(now); });
    }
  }).detach();
}

StreamHold::StreamHold() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_life.streamOpened(Clock::now());
}

StreamHold::~StreamHold() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_life.streamClosed(Clock::now());
}

void unloadQuit() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_life.unloadQuit(Clock::now());
  }
  std::thread([] {
    std::this_thread::sleep_for(kUnloadGrace);
    // Otherwise a request came, or a stream is still open: the watchdog
    // looks again at every check.
    endIf([](Clock::time_point now) { return g_life.unloadDue(now); });
  }).detach();
}

void exitLater(std::chrono::milliseconds delay) {
  std::thread([delay] {
    std::this_thread::sleep_for(delay);
    std::_Exit(0);
  }).detach();
}

}  // namespace lanvela
