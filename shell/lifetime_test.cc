#include "shell/lifetime.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace lanvela {
namespace {

using namespace std::chrono_literals;
using Time = Lifetime::Time;

const Time t0 = Time() + 1000h;

Time at(Clock::duration d) { return t0 + d; }

// A process started at t0 whose watchdog checks every period from there.
// events(now) is fed the time of each check first and may feed the rules
// what happened since the previous one.
struct Process {
  Lifetime life{t0};
  Time watchdog = t0;

  Process() { life.begin(t0); }

  // The time of the first check that ends the process, if one does before
  // limit.
  std::optional<Clock::duration> runUntil(
      Clock::duration limit, const std::function<void(Time)>& events = {}) {
    while (watchdog + kWatchdogPeriod <= at(limit)) {
      watchdog += kWatchdogPeriod;
      if (events) events(watchdog);
      if (life.tick(watchdog)) return watchdog - t0;
    }
    return std::nullopt;
  }
};

TEST(Lifetime, MoreThanTheIdleLimitAfterARequestEnds) {
  Process p;
  p.life.request(at(1s));
  // Checks at 4, 8, ..., 20 (19 s idle), 24 (23 s).
  EXPECT_EQ(p.runUntil(60s), 24s);
}

TEST(Lifetime, ExactlyTheIdleLimitDoesNotEnd) {
  Lifetime life(t0);
  life.begin(t0);
  life.request(t0);
  for (auto d : {4s, 8s, 12s, 16s, 20s}) EXPECT_FALSE(life.tick(at(d))) << d.count();
  EXPECT_TRUE(life.tick(at(20s + 1ms)));
}

TEST(Lifetime, HeartbeatsEveryThreeSecondsKeepItAlive) {
  Process p;
  Time next = t0;
  EXPECT_EQ(p.runUntil(1h, [&](Time now) {
    for (; next <= now; next += 3s) p.life.request(next);
  }), std::nullopt);
  // Once they stop, the idle limit applies from the last one.
  const auto last = next - 3s - t0;
  auto end = p.runUntil(2h);
  ASSERT_TRUE(end);
  EXPECT_GT(*end - last, kIdleLimit);
  EXPECT_LE(*end - last, kIdleLimit + kWatchdogPeriod);
}

// A hidden page's timers fire once a minute.
TEST(Lifetime, ThrottledHeartbeatsNeedTheStream) {
  auto minutely = [](Process& p) {
    return [&p, next = t0](Time now) mutable {
      for (; next <= now; next += 60s) p.life.request(next);
    };
  };
  Process without;
  EXPECT_EQ(without.runUntil(1h, minutely(without)), 24s);

  Process with;
  with.life.streamOpened(at(1s));
  EXPECT_EQ(with.runUntil(1h, minutely(with)), std::nullopt);
}

TEST(Lifetime, AnOpenStreamAloneKeepsItAlive) {
  Process p;
  p.life.streamOpened(at(1s));
  EXPECT_EQ(p.runUntil(3h), std::nullopt);
  EXPECT_EQ(p.life.openStreams(), 1);
}

TEST(Lifetime, TheIdleLimitCountsFromTheLastStreamsClose) {
  Process p;
  p.life.streamOpened(at(1s));
  p.life.streamOpened(at(2s));
  EXPECT_EQ(p.runUntil(100s), std::nullopt);
  p.life.streamClosed(at(100s));
  EXPECT_EQ(p.runUntil(200s), std::nullopt);
  p.life.streamClosed(at(200s));
  EXPECT_EQ(p.life.openStreams(), 0);
  // 220 is exactly 20 s after the close.
  EXPECT_EQ(p.runUntil(300s), 224s);
}

TEST(Lifetime, TheStartAllowsAColdBrowserUntilTheFirstRequest) {
  Process idle;
  EXPECT_EQ(idle.runUntil(10min), kStartLimit + 4s);

  // The start-up's own begin restarts the allowance; the first request ends it.
  Process late;
  late.life.begin(at(3s));
  EXPECT_EQ(late.runUntil(kStartLimit), std::nullopt);
  late.life.request(at(kStartLimit));
  EXPECT_EQ(late.runUntil(10min), kStartLimit + 24s);

  // A stream's close after it is not the start again.
  Process streamed;
  streamed.life.streamOpened(at(30s));
  streamed.life.streamClosed(at(40s));
  EXPECT_EQ(streamed.runUntil(10min), 64s);
}

TEST(Lifetime, ASuspensionIsNotIdleness) {
  Lifetime life(t0);
  life.begin(t0);
  life.request(t0);
  EXPECT_FALSE(life.tick(at(4s)));
  // The watchdog's sleep of 4 s came back an hour later.
  const Time resume = at(4s + 1h);
  EXPECT_FALSE(life.tick(resume));
  for (auto d = 4s; d <= 20s; d += 4s) EXPECT_FALSE(life.tick(resume + d));
  EXPECT_TRUE(life.tick(resume + 24s));
}

TEST(Lifetime, ALateCheckWithinTheSuspendGapStillCounts) {
  Lifetime life(t0);
  life.begin(t0);
  life.request(t0);
  for (auto d : {4s, 8s, 12s, 16s, 20s}) EXPECT_FALSE(life.tick(at(d)));
  // 7 s after the previous check: a busy machine, not a suspension.
  EXPECT_TRUE(life.tick(at(27s)));
}

TEST(Lifetime, AnUnloadQuitEndsAfterItsGrace) {
  Lifetime life(t0);
  life.begin(t0);
  life.request(at(9s));  // before the quit: does not cancel it
  life.unloadQuit(at(10s));
  EXPECT_FALSE(life.unloadDue(at(10s)));
  EXPECT_FALSE(life.unloadDue(at(10s) + kUnloadGrace - 1ms));
  EXPECT_TRUE(life.unloadDue(at(10s) + kUnloadGrace));
  // The watchdog ends it too, should the exit thread's check be early.
  EXPECT_TRUE(life.tick(at(12s)));
}

TEST(Lifetime, WhatComesWithinTheGraceKeepsTheProcess) {
  struct Case {
    const char* what;
    std::function<void(Lifetime&)> within;  // between 10 s and 12 s
    bool due;
  };
  const Case cases[] = {
      {"nothing", [](Lifetime&) {}, true},
      {"the reloaded page's request", [](Lifetime& l) { l.request(at(11s)); }, false},
      {"the reloaded page's stream", [](Lifetime& l) { l.streamOpened(at(11s)); }, false},
      {"a second unload quit", [](Lifetime& l) { l.unloadQuit(at(11s)); }, false},
  };
  for (const auto& c : cases) {
    Lifetime life(t0);
    life.begin(t0);
    life.request(t0);
    life.unloadQuit(at(10s));
    c.within(life);
    EXPECT_EQ(life.unloadDue(at(12s)), c.due) << c.what;
  }
}

TEST(Lifetime, ACancelledUnloadQuitLeavesTheIdleRules) {
  Process p;
  p.life.unloadQuit(at(10s));
  p.life.request(at(11s));
  EXPECT_FALSE(p.life.unloadDue(at(13s)));
  EXPECT_EQ(p.runUntil(60s), 32s);  // the first check more than 20 s after 11 s
}

TEST(Lifetime, TheUnloadingPagesOwnStream) {
  // It closes as the page goes: that is no request.
  {
    Lifetime life(t0);
    life.begin(t0);
    life.streamOpened(at(1s));
    life.unloadQuit(at(10s));
    life.streamClosed(at(10s) + 300ms);
    EXPECT_TRUE(life.unloadDue(at(12s)));
  }
  // Still open when the grace is over (another page holds it): the quit
  // waits for it and ends the process at the watchdog's first check after
  // it closes.
  {
    Process p;
    p.life.streamOpened(at(1s));
    p.life.unloadQuit(at(10s));
    EXPECT_FALSE(p.life.unloadDue(at(12s)));
    EXPECT_EQ(p.runUntil(5min), std::nullopt);
    p.life.streamClosed(at(5min + 1s));
    EXPECT_EQ(p.runUntil(10min), 5min + 4s);
  }
}

}  // namespace
}  // namespace lanvela
