// One instance per user on Windows, for the Windows sources of platform/
// only: Env::RunningInstance and Env::AnnounceInstance.
#pragma once

#include <optional>
#include <string>

namespace lanvela::platform {

// The page address of the instance serving in this session is kept in a
// named shared memory block that lives as long as that process; a named
// mutex orders starts, so that two double-clicks at once make one
// instance. A mutex belongs to the thread that took it: running() and
// announce() are called from the same thread.
class SingleInstance {
 public:
  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  std::optional<std::string> running();
  void announce(const std::string& url);

 private:
  void releaseStartMutex();

  void* start_mutex_ = nullptr;  // a HANDLE while this start holds the mutex
};

}  // namespace lanvela::platform
