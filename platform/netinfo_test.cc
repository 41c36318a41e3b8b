// The system's answers about the network against testdata/netinfo_lab.py:
// two default routes, a permanent neighbour, a NetBIOS name service on
// loopback. On Windows builds (under Wine, which has no route or nbtstat
// and whose arp lists nothing) the IP Helper tables and the program's own
// node-status request answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/env.h"

namespace lanvela::platform {
namespace {

class NetInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("LANVELA_NETINFO_LAB"), nullptr) << "run inside testdata/netinfo_lab.py";
  }
  Env& sys() { return *Env::Default(); }
};

TEST_F(NetInfo, DefaultGatewayOfTheLowestMetric) {
  EXPECT_EQ(sys().DefaultGateway(), "10.76.0.253");
}

TEST_F(NetInfo, NeighboursHoldThePermanentEntryWithItsMac) {
  const std::vector<Neighbour> list = sys().Neighbours().value_or(std::vector<Neighbour>{});
  auto it = std::find_if(list.begin(), list.end(),
                         [](const Neighbour& n) { return n.ip == "10.76.0.2"; });
  ASSERT_NE(it, list.end()) << list.size() << " entries";
  EXPECT_EQ(it->mac, "02-4C-56-00-00-02");
  for (const Neighbour& n : list) {
    EXPECT_EQ(n.mac.size(), 17u) << n.ip;
    EXPECT_NE(n.mac, "00-00-00-00-00-00") << n.ip;
  }
}

TEST_F(NetInfo, OsCaption) {
  std::optional<std::string> caption = sys().OSCaption();
  ASSERT_TRUE(caption.has_value());
  EXPECT_FALSE(caption->empty());
  EXPECT_EQ(caption->find_first_of("\r\n"), std::string::npos) << *caption;
}

TEST_F(NetInfo, NodeStatusOfTheNameService) {
  std::optional<NetbiosStatus> status = sys().NodeStatus("127.0.0.41");
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->names.size(), 3u);
  EXPECT_EQ(status->names[0].name, "LANVELA-LAB");
  EXPECT_EQ(status->names[0].suffix, 0x00);
  EXPECT_FALSE(status->names[0].group);
  EXPECT_EQ(status->names[1].name, "WORKGROUP");
  EXPECT_TRUE(status->names[1].group);
  EXPECT_EQ(status->names[2].suffix, 0x20);
  EXPECT_EQ(status->mac, "02-4C-56-00-00-41");
}

TEST_F(NetInfo, NodeStatusWithoutAService) {
  // Nothing listens: no answer, within the limit.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sys().NodeStatus("127.0.0.42"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(sys().NodeStatus("nas.local"), std::nullopt);
}

TEST_F(NetInfo, PingOfLoopbackAndOfASilentNeighbour) {
  PingResult up = sys().Ping("127.0.0.1", 2);
  EXPECT_EQ(up.replies, 2);
  EXPECT_EQ(up.timesMs.size(), 2u);
  for (int ms : up.timesMs) EXPECT_GE(ms, 0);

  auto t0 = std::chrono::steady_clock::now();
  PingResult silent = sys().Ping("10.76.0.2", 1);
  EXPECT_EQ(silent.replies, 0);
  EXPECT_TRUE(silent.timesMs.empty());
  // A second's wait for the one reply.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

}  // namespace
}  // namespace lanvela::platform
