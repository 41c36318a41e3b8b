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

class EmulateNbtstatTest : public ::testing::Test {
 protected:
  FakeUdp fake_;
  ScopedEnvForTesting installed_{&fake_};
};

TEST_F(EmulateNbtstatTest, OnlyTheNodeStatusCommandLine) {
  const std::vector<Command> others = {
      {"nbtstat", {"-a", "192.168.0.7"}, 3000},
      {"nbtstat", {"-A"}, 3000},
      {"nbtstat", {"-A", "192.168.0.7", "-n"}, 3000},
      {"nbtstat", {"-A", "nas.local"}, 3000},
      {"nbtstat", {"-A", "::1"}, 3000},
      {"nbtstat", {"-A", "192.168.0.256"}, 3000},
      {"nbtstat", {"-A", "192.168.0"}, 3000},
      {"nbtstat", {"-A", "192.168.0.7.1"}, 3000},
      {"nbtstat", {"-A", "192.168.00.7"}, 3000},
      {"nbtstat", {"-A", " 192.168.0.7"}, 3000},
      {"nbtstat", {"-A", "192.168.0.7 "}, 3000},
      {"nbtstat", {"-A", "1922.168.0.7"}, 3000},
      {"nbtstat", {"-A", ""}, 3000},
      {"route", {"print", "-4"}, 3000},
  };
  for (const Command& c : others) {
    EXPECT_FALSE(EmulateNbtstat(c)) << c.program << " " << c.args.size();
  }
  EXPECT_EQ(fake_.calls, 0);
}

TEST_F(EmulateNbtstatTest, OneRequestToPort137RenderedAsTheNameTable) {
  auto r = EmulateNbtstat({"nbtstat", {"-A", "192.168.0.7"}, 3000});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(fake_.calls, 1);
  EXPECT_EQ(fake_.ip, "192.168.0.7");
  EXPECT_EQ(fake_.port, 137);
  EXPECT_EQ(fake_.timeout, 3000);
  ASSERT_EQ(fake_.payload.size(), 50u);
  EXPECT_EQ(fake_.payload.substr(2), encodeNodeStatusRequest(0).substr(2));
  EXPECT_EQ(r->output, renderNbtstat(*decodeNodeStatusReply(reply({}), 0x1A2B)));

  // Ids differ between requests, so stale replies do not match.
  auto firstId = fake_.payload.substr(0, 2);
  bool differs = false;
  for (int i = 0; i < 8 && !differs; ++i) {
    EmulateNbtstat({"nbtstat", {"-A", "192.168.0.7"}, 3000});
    differs = fake_.payload.substr(0, 2) != firstId;
  }
  EXPECT_TRUE(differs);
}

TEST_F(EmulateNbtstatTest, WaitFollowsTheCommandLimit) {
  EmulateNbtstat({"nbtstat", {"-A", "10.0.0.1"}, 1500});
  EXPECT_EQ(fake_.timeout, 1500);
  EmulateNbtstat({"nbtstat", {"-A", "10.0.0.1"}, 0});
  EXPECT_EQ(fake_.timeout, 3000);
}

TEST_F(EmulateNbtstatTest, NoReplyOrAWrongOneIsHostNotFound) {
  fake_.answer = false;
  for (int round = 0; round < 2; ++round) {
    auto r = EmulateNbtstat({"nbtstat", {"-A", "192.168.0.7"}, 3000});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->started);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_EQ(r->output, "    Host not found.\r\n");
    fake_.answer = true;
    fake_.idOffset = 1;
  }
}

}  // namespace
}  // namespace lanvela::platform
