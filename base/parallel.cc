#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <vector>

namespace lanvela {

std::optional<std::thread> systemThread(std::function<void()> work) {
  try {
    return std::thread(std::move(work));
  } catch (const std::system_error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void forEachParallel(size_t count, size_t width, const std::function<void(size_t)>& job,
                     const ThreadMaker& makeThread) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      job(i);
    }
  };
  const size_t helpers = std::min(count, std::max<size_t>(width, 1)) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    std::optional<std::thread> made = makeThread(work);
    if (!made) break;  // the running ones take its share
    threads.push_back(std::move(*made));
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace lanvela
