// One bounded-parallel loop for the sweep, the identification of hosts and
// the live monitor.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

namespace lanvela {

// Starts a thread running work; nullopt when the system cannot make one.
using ThreadMaker = std::function<std::optional<std::thread>(std::function<void()> work)>;

// The system's threads: std::thread, nullopt where it throws.
std::optional<std::thread> systemThread(std::function<void()> work);

// Runs job(i) once for every i below count, at most width at a time, on
// the calling thread and on up to width - 1 threads of makeThread (a
// width of 0 counts as 1). Jobs are taken in index order through one
// atomic counter, so no lock is held per job (under Wine every contended lock is a round trip to the
// server). When a thread cannot be made, those already running (and the
// calling thread) take its share; returns when every job has finished.
void forEachParallel(size_t count, size_t width, const std::function<void(size_t)>& job,
                     const ThreadMaker& makeThread = systemThread);

}  // namespace lanvela
