#pragma once

#include <condition_variable>
#include <mutex>

namespace lanvela {

// A counting semaphore: acquire waits for a free slot, release frees one.
// Stands in for std::counting_semaphore, which in MinGW-w64's libstdc++ 12
// (atomic waits kept in condition variables, no futex) can miss a release
// and leave acquire asleep with every slot free.
class Slots {
 public:
  explicit Slots(int count) : free_(count) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  void acquire() {
    std::unique_lock<std::mutex> lock(mu_);
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }

  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  int free_;
};

}  // namespace lanvela
