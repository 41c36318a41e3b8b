// The multicast request against the responders of testdata/multicast_lab.py
// (two bridges, three peers answering by unicast, one responder beside the
// sender that answers what is looped back or sent on loopback).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"

namespace lanvela::platform {
namespace {

const char kGroup[] = "239.255.77.1";
constexpr int kPort = 4999;
const std::vector<uint8_t> kBr0 = {10, 78, 0, 1};
const std::vector<uint8_t> kBr1 = {10, 79, 0, 1};

class Multicast : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("LANVELA_MCAST_LAB"), nullptr)
        << "run inside testdata/multicast_lab.py";
  }
};

std::vector<std::string> sorted(const std::vector<Datagram>& got) {
  std::vector<std::string> out;
  for (const Datagram& d : got) out.push_back(d.from + " " + d.bytes);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Multicast, EveryPeerOnTheInterfaceAnswersEveryPayloadWithTtlOne) {
  const std::string odd("b\x00\xff", 3);
  auto got = Env::Default()->MulticastRequest(kBr0, kGroup, kPort, {"alpha", odd}, 1500, 100, 100);
  EXPECT_EQ(sorted(got), (std::vector<std::string>{
                             "10.78.0.2 ttl=1 via=10.78.0.2 alpha",
                             "10.78.0.2 ttl=1 via=10.78.0.2 " + odd,
                             "10.78.0.3 ttl=1 via=10.78.0.3 alpha",
                             "10.78.0.3 ttl=1 via=10.78.0.3 " + odd,
                         }));
}

TEST_F(Multicast, OnlyTheInterfaceOfTheLocalAddressIsUsed) {
  auto got = Env::Default()->MulticastRequest(kBr1, kGroup, kPort, {"beta"}, 1500, 100, 100);
  EXPECT_EQ(sorted(got),
            (std::vector<std::string>{"10.79.0.2 ttl=1 via=10.79.0.2 beta"}));
}

TEST_F(Multicast, CollectsAtMostMaxDatagrams) {
  // Two peers answer five times each.
  auto got = Env::Default()->MulticastRequest(kBr0, kGroup, kPort, {"many"}, 1500, 3, 100);
  EXPECT_EQ(got.size(), 3u);
  auto none = Env::Default()->MulticastRequest(kBr0, kGroup, kPort, {"many"}, 1500, 0, 100);
  EXPECT_TRUE(none.empty());
}

// A sender's allowance: each keeps its first answers, the rest of its own
// are dropped and take no other sender's place.
TEST_F(Multicast, EverySenderKeepsItsFirstAnswersAndNoMore) {
  auto got = Env::Default()->MulticastRequest(kBr0, kGroup, kPort, {"many"}, 1500, 100, 2);
  std::map<std::string, int> bySender;
  for (const Datagram& d : got) ++bySender[d.from];
  EXPECT_EQ(bySender, (std::map<std::string, int>{{"10.78.0.2", 2}, {"10.78.0.3", 2}}));
  // The allowance of one sender does not end the window for the others.
  got = Env::Default()->MulticastRequest(kBr0, kGroup, kPort, {"many"}, 1500, 3, 1);
  bySender.clear();
  for (const Datagram& d : got) ++bySender[d.from];
  EXPECT_EQ(bySender, (std::map<std::string, int>{{"10.78.0.2", 1}, {"10.78.0.3", 1}}));
}

TEST_F(Multicast, RefusesWhatNamesNoInterfaceOrNoGroup) {
  struct Case {
    std::vector<uint8_t> local;
    std::string group;
    int port;
  };
  const std::vector<Case> cases = {
      {{}, kGroup, kPort},
      {{10, 78, 0}, kGroup, kPort},
      {{10, 78, 0, 1, 0}, kGroup, kPort},
      {{127, 0, 0, 1}, kGroup, kPort},   // the responder beside us listens on lo
      {{127, 9, 9, 9}, kGroup, kPort},
      {{0, 0, 0, 0}, kGroup, kPort},
      {{10, 78, 0, 99}, kGroup, kPort},  // not an address of ours: no bind
      {kBr0, "10.78.0.2", kPort},        // not a group
      {kBr0, "239.255.77", kPort},
      {kBr0, std::string("239.255.77.1\0x", 14), kPort},
      {kBr0, kGroup, 0},
      {kBr0, kGroup, 65536},
  };
  for (const Case& c : cases) {
    std::string local;
    for (uint8_t b : c.local) local += std::to_string(b) + ".";
    SCOPED_TRACE(local + " " + c.group + ":" + std::to_string(c.port));
    EXPECT_TRUE(
        Env::Default()->MulticastRequest(c.local, c.group, c.port, {"x"}, 500, 10, 100).empty());
  }
}

TEST_F(Multicast, OwnDatagramsAreNotLoopedBack) {
  // The responder beside us has joined the group on br0: it would answer
  // a datagram looped back to this host.
  auto got = Env::Default()->MulticastRequest(kBr0, kGroup, kPort, {"gamma"}, 1500, 100, 100);
  for (const Datagram& d : got) EXPECT_EQ(d.bytes.find("via=self"), std::string::npos) << d.from;
  EXPECT_EQ(got.size(), 2u);
}

// The neighbour calls on the same wire: the peers answer ARP, the
// addresses where nothing lives do not.
TEST_F(Multicast, AskedNeighboursShowInTheTableWithTheirAddresses) {
  const std::vector<IPv4> ips = {{10, 78, 0, 2}, {10, 78, 0, 3}, {10, 78, 0, 77}};
  ASSERT_TRUE(Env::Default()->SolicitNeighbours({kBr0[0], kBr0[1], kBr0[2], kBr0[3]}, ips));
  std::vector<std::string> seen;
  for (int i = 0; i < 40 && seen.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::optional<std::vector<Neighbour>> table = Env::Default()->Neighbours();
    ASSERT_TRUE(table.has_value());
    seen.clear();
    for (const Neighbour& n : *table) {
      if (n.ip.rfind("10.78.0.", 0) != 0) continue;
      EXPECT_EQ(n.mac.size(), 17u) << n.mac;
      seen.push_back(n.ip);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"10.78.0.2", "10.78.0.3"}));
}

TEST_F(Multicast, NeighboursAreAskedOnlyThroughAnInterfaceAddress) {
  for (const IPv4& local : std::vector<IPv4>{{127, 0, 0, 1}, {0, 0, 0, 0}})
    EXPECT_FALSE(Env::Default()->SolicitNeighbours(local, {{10, 78, 0, 2}})) << dottedText(local);
}

// The system refuses to bind an address that is not ours (Wine binds it).
TEST_F(Multicast, NeighboursAreNotAskedFromAnAddressNotOurs) {
  EXPECT_FALSE(Env::Default()->SolicitNeighbours({10, 78, 0, 99}, {{10, 78, 0, 2}}));
}

}  // namespace
}  // namespace lanvela::platform
