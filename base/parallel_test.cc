#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <mutex>
#include <vector>

namespace lanvela {
namespace {

// Counts the jobs running at once and the most seen.
struct InFlight {
  std::atomic<int> now{0}, most{0};
  void enter() {
    const int n = now.fetch_add(1) + 1;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { now.fetch_sub(1); }
};

TEST(ForEachParallel, EveryJobOnceAndNeverMoreThanTheWidth) {
  constexpr size_t kJobs = 3000, kWidth = 24;
  std::vector<std::atomic<int>> runs(kJobs);
  InFlight flight;
  forEachParallel(kJobs, kWidth, [&](size_t i) {
    flight.enter();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    runs[i].fetch_add(1);
    flight.leave();
  });
  for (size_t i = 0; i < kJobs; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_LE(flight.most.load(), static_cast<int>(kWidth));
}

// The first width jobs wait for one another: only width jobs truly at once
// can finish.
TEST(ForEachParallel, WidthJobsRunAtTheSameTime) {
  constexpr size_t kWidth = 8;
  std::atomic<size_t> arrived{0};
  std::atomic<bool> allMet{true};
  forEachParallel(kWidth, kWidth, [&](size_t) {
    arrived.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived.load() < kWidth) {
      if (std::chrono::steady_clock::now() > until) {
        allMet = false;
        return;
      }
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(allMet);
}

TEST(ForEachParallel, OneAtATimeTakesTheJobsInOrderOnTheCallingThread) {
  std::vector<size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  for (size_t width : {size_t{1}, size_t{0}}) {
    order.clear();
    forEachParallel(5, width, [&](size_t i) {
      order.push_back(i);
      elsewhere |= std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4})) << width;
  }
  EXPECT_FALSE(elsewhere);
  bool called = false;
  forEachParallel(0, 4, [&](size_t) { called = true; });
  EXPECT_FALSE(called);
}

// A system that runs out of threads: the jobs still all run, on the
// threads that could be made and the caller.
TEST(ForEachParallel, ThreadsThatCannotBeMadeLeaveTheirShareToTheOthers) {
  for (int allowed : {0, 2}) {
    int made = 0;
    ThreadMaker scarce = [&](std::function<void()> work) -> std::optional<std::thread> {
      if (made == allowed) return std::nullopt;
      ++made;
      return std::thread(std::move(work));
    };
    constexpr size_t kJobs = 500;
    std::vector<std::atomic<int>> runs(kJobs);
    std::mutex mu;
    std::vector<std::thread::id> workers;
    InFlight flight;
    forEachParallel(
        kJobs, 50,
        [&](size_t i) {
          flight.enter();
          runs[i].fetch_add(1);
          {
            std::lock_guard<std::mutex> lock(mu);
            if (std::find(workers.begin(), workers.end(), std::this_thread::get_id()) ==
                workers.end())
              workers.push_back(std::this_thread::get_id());
          }
          flight.leave();
        },
        scarce);
    for (size_t i = 0; i < kJobs; ++i) ASSERT_EQ(runs[i].load(), 1) << allowed << " " << i;
    EXPECT_LE(workers.size(), static_cast<size_t>(allowed + 1)) << allowed;
    EXPECT_LE(flight.most.load(), allowed + 1) << allowed;
  }
}

}  // namespace
}  // namespace lanvela
