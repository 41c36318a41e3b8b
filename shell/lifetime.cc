#include "shell/lifetime.h"

#include <algorithm>

namespace lanvela {

Lifetime::Lifetime(Time start) : idleFrom_(start), lastTick_(start) {}

void Lifetime::begin(Time now) {
  idleFrom_ = std::max(idleFrom_, now);
  lastTick_ = std::max(lastTick_, now);
}

void Lifetime::request(Time now) {
  requested_ = true;
  idleFrom_ = std::max(idleFrom_, now);
  unload_.reset();
}

void Lifetime::streamOpened(Time now) {
  request(now);
  ++streams_;
}

void Lifetime::streamClosed(Time now) {
  if (streams_ > 0 && --streams_ == 0) idleFrom_ = std::max(idleFrom_, now);
}

void Lifetime::unloadQuit(Time now) { unload_ = now; }

bool Lifetime::tick(Time now) {
  // The sleep came back far later than asked: the gap was a suspension,
  // not idleness, and the count starts again from the resume.
  if (now - lastTick_ > kSuspendGap) idleFrom_ = std::max(idleFrom_, now);
  lastTick_ = std::max(lastTick_, now);
  if (unloadDue(now)) return true;
  if (streams_ > 0) return false;
  return now - idleFrom_ > (requested_ ? kIdleLimit : kStartLimit);
}

bool Lifetime::unloadDue(Time now) const {
  return unload_ && streams_ == 0 && now - *unload_ >= kUnloadGrace;
}

}  // namespace lanvela
