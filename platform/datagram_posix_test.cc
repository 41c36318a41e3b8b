// The request and answer of Env::UdpRequest over real sockets on the
// loopback (inside the namespace of scripts/netns-run.sh); the multicast
// and neighbour calls have their lab in multicast_test.cc.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/udp_responder_testing_posix.h"

namespace lanvela::platform {
namespace {

using testing::ScriptedUdp;

Env& sys() { return *Env::Default(); }

// Answers each request with one datagram that is not the answer, then the
// answer ("ok:" and the request).
std::vector<ScriptedUdp::Reply> busyThenOk(const std::string& request) {
  return {{0, "busy:" + request}, {0, "ok:" + request}};
}

TEST(PosixUdpRequest, TakesTheDatagramTheCheckAccepts) {
  ScriptedUdp peer("127.0.0.51", 4001, busyThenOk);
  ASSERT_EQ(peer.error(), "");
  auto isOk = [](const std::string& d) { return d.rfind("ok:", 0) == 0; };
  EXPECT_EQ(sys().UdpRequest("127.0.0.51", 4001, "q1\x80\xff", 3000, isOk), "ok:q1\x80\xff");
  // Without a check the first datagram from the peer is taken.
  EXPECT_EQ(sys().UdpRequest("127.0.0.51", 4001, "q2", 3000, {}), "busy:q2");
  // A check that throws takes nothing.
  auto throws = [](const std::string&) -> bool { throw std::runtime_error("bad"); };
  EXPECT_EQ(sys().UdpRequest("127.0.0.51", 4001, "q3", 500, throws), std::nullopt);
  // One that takes nothing waits for the limit.
  auto none = [](const std::string&) { return false; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sys().UdpRequest("127.0.0.51", 4001, "q4", 500, none), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(peer.received(), (std::vector<std::string>{"q1\x80\xff", "q2", "q3", "q4"}));
}

TEST(PosixUdpRequest, AClosedPortEndsTheWaitAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sys().UdpRequest("127.0.0.52", 4002, "x", 5000, {}), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PosixUdpRequest, WhatCannotBeSentIsNotSent) {
  ScriptedUdp peer("127.0.0.53", 4003, busyThenOk);
  ASSERT_EQ(peer.error(), "");
  for (const std::string& ip : {std::string("::1"), std::string("nonsense"),
                                std::string("127.0.0.53\0x", 12), std::string("")}) {
    EXPECT_EQ(sys().UdpRequest(ip, 4003, "x", 300, {}), std::nullopt) << ip;
  }
  EXPECT_EQ(sys().UdpRequest("127.0.0.53", 4003, std::string(70000, 'x'), 300, {}),
            std::nullopt);
  EXPECT_TRUE(peer.received().empty());
}

}  // namespace
}  // namespace lanvela::platform
