#include "base/slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <thread>
#include <vector>

namespace lanvela {
namespace {

TEST(Slots, AcquireWaitsForARelease) {
  Slots slots(1);
  slots.acquire();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    slots.acquire();
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  slots.release();
  waiter.join();
  EXPECT_TRUE(got);
}

// One launcher takes a slot per item and queues it, many workers release
// one per item done: every item is done, and at no time are more in
// progress than there are slots.
TEST(Slots, LauncherAndWorkersRunEveryItem) {
  constexpr int kSlots = 64, kWorkers = 64, kItems = 20000;
  Slots slots(kSlots);
  std::mutex mu;
  std::condition_variable queued;
  std::deque<int> queue;
  bool launched = false;
  std::atomic<int> inFlight{0}, most{0}, done{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mu);
          queued.wait(lock, [&] { return !queue.empty() || launched; });
          if (queue.empty()) return;
          queue.pop_front();
        }
        int now = inFlight.load();
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        inFlight.fetch_sub(1);
        done.fetch_add(1);
        slots.release();
      }
    });
  }
  for (int i = 0; i < kItems; ++i) {
    slots.acquire();
    inFlight.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mu);
      queue.push_back(i);
    }
    queued.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    launched = true;
  }
  queued.notify_all();
  for (auto& w : workers) w.join();
  EXPECT_EQ(done.load(), kItems);
  EXPECT_LE(most.load(), kSlots);
  EXPECT_EQ(inFlight.load(), 0);
}

}  // namespace
}  // namespace lanvela
