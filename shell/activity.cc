#include "shell/activity.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace lanvela {

namespace {

std::mutex g_mu;
// Set while globals initialise, before start-up proper.
Clock::time_point g_last = Clock::now();

}  // namespace

void touch() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_last = Clock::now();
}

Clock::duration sinceActivity() {
  std::lock_guard<std::mutex> lock(g_mu);
  return Clock::now() - g_last;
}

void startWatchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(kWatchdogPeriod);
      if (sinceActivity() > kIdleLimit) std::_Exit(0);
    }
  }).detach();
}

void exitLater(std::chrono::milliseconds delay) {
  std::thread([delay] {
    std::this_thread::sleep_for(delay);
    std::_Exit(0);
  }).detach();
}

}  // namespace lanvela
