#include "platform/env.h"

#include <atomic>

namespace lanvela::platform {

namespace {
std::atomic<Env*> g_installed{nullptr};
}  // namespace

Env::~Env() = default;

Env& env() {
  Env* e = g_installed.load(std::memory_order_acquire);
  return e ? *e : *Env::Default();
}

ScopedEnvForTesting::ScopedEnvForTesting(Env* e)
    : previous_(g_installed.exchange(e, std::memory_order_acq_rel)) {}

ScopedEnvForTesting::~ScopedEnvForTesting() {
  g_installed.store(previous_, std::memory_order_release);
}

}  // namespace lanvela::platform
