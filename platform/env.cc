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

void SetEnvForTesting(Env* e) {
  g_installed.store(e, std::memory_order_release);
}

}  // namespace lanvela::platform
