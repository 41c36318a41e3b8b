#include "platform/nbtstat_udp.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"
#include "platform/nbstat_codec.h"
#include "platform/nbstat_testing.h"

namespace lanvela::platform {
namespace {

using namespace nbstattesting;

// Answers UdpRequest itself; nothing is sent.
class FakeUdp : public EnvWrapper {
 public:
  FakeUdp() : EnvWrapper(Env::Default()) {}
  std::optional<std::string> UdpRequest(const std::string& toIp, int toPort,
                                        const std::string& sent, int timeout_ms,
                                        const DatagramCheck&) override {
    ++calls;
    ip = toIp;
    port = toPort;
    payload = sent;
    timeout = timeout_ms;
    if (!answer || sent.size() < 2) return std::nullopt;
    ReplyParts p;
    p.id = static_cast<uint16_t>((static_cast<uint8_t>(sent[0]) << 8) |
                                 static_cast<uint8_t>(sent[1]));
    p.id = static_cast<uint16_t>(p.id + idOffset);
    return reply(p);
  }

  bool answer = true;
  int idOffset = 0;
  int calls = 0;
  std::string ip, payload;
  int port = 0, timeout = 0;
};

std::string same(const std::string& bytes) { return bytes; }

class QueryNodeStatusTest : public ::testing::Test {
 protected:
  FakeUdp fake_;
  ScopedEnvForTesting installed_{&fake_};
};

TEST_F(QueryNodeStatusTest, OnlyDottedIPv4Addresses) {
  for (const char* ip : {"nas.local", "::1", "192.168.0.256", "192.168.0", "192.168.0.7.1",
                         "192.168.00.7", " 192.168.0.7", "192.168.0.7 ", "1922.168.0.7", ""}) {
    EXPECT_EQ(QueryNodeStatus(ip, 3000, same), std::nullopt) << ip;
  }
  EXPECT_EQ(fake_.calls, 0);
}

TEST_F(QueryNodeStatusTest, OneRequestToPort137) {
  auto status = QueryNodeStatus("192.168.0.7", 3000, same);
  ASSERT_TRUE(status);
  EXPECT_EQ(fake_.calls, 1);
  EXPECT_EQ(fake_.ip, "192.168.0.7");
  EXPECT_EQ(fake_.port, 137);
  EXPECT_EQ(fake_.timeout, 3000);
  ASSERT_EQ(fake_.payload.size(), 50u);
  EXPECT_EQ(fake_.payload.substr(2), encodeNodeStatusRequest(0).substr(2));
  ASSERT_EQ(status->names.size(), 3u);
  EXPECT_EQ(status->names[0].name, "NAS-01");
  EXPECT_EQ(status->names[1].name, "WORKGROUP");
  EXPECT_TRUE(status->names[1].group);
  EXPECT_EQ(status->names[2].suffix, 0x20);
  EXPECT_EQ(status->mac, "00-11-32-AA-BB-CC");

  // Ids differ between requests, so stale replies do not match.
  auto firstId = fake_.payload.substr(0, 2);
  bool differs = false;
  for (int i = 0; i < 8 && !differs; ++i) {
    QueryNodeStatus("192.168.0.7", 3000, same);
    differs = fake_.payload.substr(0, 2) != firstId;
  }
  EXPECT_TRUE(differs);
}

TEST_F(QueryNodeStatusTest, TheWaitAndTheConversionAreTheCallers) {
  auto status = QueryNodeStatus("10.0.0.1", 1500, [](const std::string& b) { return "[" + b + "]"; });
  EXPECT_EQ(fake_.timeout, 1500);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->names[0].name, "[NAS-01]");
}

TEST_F(QueryNodeStatusTest, NoReplyOrAWrongOneIsNone) {
  fake_.answer = false;
  EXPECT_EQ(QueryNodeStatus("192.168.0.7", 3000, same), std::nullopt);
  fake_.answer = true;
  fake_.idOffset = 1;
  EXPECT_EQ(QueryNodeStatus("192.168.0.7", 3000, same), std::nullopt);
}

}  // namespace
}  // namespace lanvela::platform
