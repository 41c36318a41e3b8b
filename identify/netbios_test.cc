// The responder tests bind UDP port 137 on 127.0.0.x: they run inside the
// namespace of scripts/netns-run.sh (as root).
#include "identify/netbios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/udp_responder_testing_posix.h"

namespace lanvela {
namespace {

using platform::Env;
using platform::EnvWrapper;
using platform::NetbiosName;
using platform::NetbiosStatus;
using platform::env;

TEST(MachineName, FirstUniqueNameOfSuffixZero) {
  const struct {
    const char* what;
    std::vector<NetbiosName> names;
    std::string name;
  } cases[] = {
      {"a Windows PC",
       {{"DESKTOP-7QK2M1", 0x00, false}, {"WORKGROUP", 0x00, true}, {"DESKTOP-7QK2M1", 0x20, false}},
       "DESKTOP-7QK2M1"},
      {"inner blank", {{"FRONT DESK", 0x00, false}}, "FRONT DESK"},
      {"a Korean name", {{"원무과-PC", 0x00, false}}, "원무과-PC"},
      {"workgroup first", {{"WORKGROUP", 0x00, false}, {"PC-2", 0x00, false}}, ""},
      {"workgroup in lower case", {{"workgroup", 0x00, false}, {"PC-2", 0x00, false}}, ""},
      {"workgroup in mixed case", {{"WorkGroup", 0x00, false}}, ""},
      {"workgroup as a group before the machine",
       {{"WORKGROUP", 0x00, true}, {"PC-3", 0x00, false}}, "PC-3"},
      {"a name that only begins with workgroup", {{"WORKGROUP2", 0x00, false}}, "WORKGROUP2"},
      {"group names only", {{"OFFICE", 0x00, true}, {"OFFICE", 0x1E, true}}, ""},
      {"unique under another suffix only", {{"PC-4", 0x20, false}}, ""},
      {"the first of two", {{"PC-A", 0x00, false}, {"PC-B", 0x00, false}}, "PC-A"},
      {"an empty name first", {{"", 0x00, false}, {"PC-C", 0x00, false}}, ""},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    NetbiosStatus status;
    status.names = c.names;
    status.mac = "00-11-22-33-44-55";
    EXPECT_EQ(machineName(status), c.name) << c.what;
  }
}

// Answers NodeStatus itself and records the address.
class FakeNodeStatus : public EnvWrapper {
 public:
  explicit FakeNodeStatus(std::optional<NetbiosStatus> answer)
      : EnvWrapper(Env::Default()), answer_(std::move(answer)) {}
  std::optional<NetbiosStatus> NodeStatus(const std::string& ip) override {
    seen.push_back(ip);
    return answer_;
  }
  std::vector<std::string> seen;

 private:
  std::optional<NetbiosStatus> answer_;
};

TEST(NetbiosName, TheMachineNameOfTheNodeStatus) {
  NetbiosStatus pc;
  pc.names = {{"WORKGROUP", 0x00, true}, {"DESKTOP-7QK2M1", 0x00, false}};
  const struct {
    const char* what;
    std::optional<NetbiosStatus> answer;
    std::string name;
  } cases[] = {
      {"a name table", pc, "DESKTOP-7QK2M1"},
      {"no answer", std::nullopt, ""},
      {"an empty table", NetbiosStatus{}, ""},
  };
  for (const auto& c : cases) {
    FakeNodeStatus fake(c.answer);
    {
      platform::ScopedEnvForTesting installed(&fake);
      EXPECT_EQ(netbiosName("192.168.0.21"), c.name) << c.what;
    }
    EXPECT_EQ(fake.seen, std::vector<std::string>{"192.168.0.21"});
  }
}

// --- against a NetBIOS name service on loopback ---

uint16_t be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

std::string nameEntry(std::string name, char suffix, uint16_t flags) {
  name.resize(15, ' ');
  return name + suffix + static_cast<char>(flags >> 8) +
         static_cast<char>(flags & 0xFF);
}

// A node-status reply in the manner of a Windows host: the question name
// echoed, a group name before the machine name.
std::string nodeStatusReply(uint16_t id, const std::string& question) {
  std::string names =
      nameEntry(std::string("\x01\x02__MSBROWSE__\x02", 15), '\x01', 0x8400) +
      nameEntry("WORKGROUP", '\x00', 0x8400) +
      nameEntry("LANVELA-PC", '\x00', 0x0400) +
      nameEntry("LANVELA-PC", '\x20', 0x0400);
  std::string rdata = std::string(1, '\x04') + names +
                      std::string("\x52\x54\x00\x12\x34\x56", 6) +
                      std::string(40, '\0');
  std::string out;
  out += static_cast<char>(id >> 8);
  out += static_cast<char>(id & 0xFF);
  out += std::string("\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 10);
  out += question.substr(12, 34);                      // the name
  out += std::string("\x00\x21\x00\x01\x00\x00\x00\x00", 8);  // NBSTAT IN, TTL 0
  out += static_cast<char>(rdata.size() >> 8);
  out += static_cast<char>(rdata.size() & 0xFF);
  return out + rdata;
}

// A UDP socket on ip:137 that answers each request with the datagrams of
// its script, each after its pause, until it is destroyed.
class NameService {
 public:
  enum class Mode { kAnswer, kWrongId, kSilent };
  enum class Send { kAnswer, kWrongId, kGarbage };
  struct Step {
    int pauseMs;
    Send send;
  };

  NameService(const char* ip, Mode mode)
      : NameService(ip, mode == Mode::kAnswer    ? std::vector<Step>{{0, Send::kAnswer}}
                        : mode == Mode::kWrongId ? std::vector<Step>{{0, Send::kWrongId}}
                                                 : std::vector<Step>{}) {}

  NameService(const char* ip, std::vector<Step> script)
      : script_(std::move(script)),
        peer_(ip, 137, [this](const std::string& request) { return answer(request); }) {}
  // Empty when bound; binding port 137 needs root.
  const std::string& error() const { return peer_.error(); }
  std::vector<std::string> requests() { return peer_.received(); }

 private:
  std::vector<platform::testing::ScriptedUdp::Reply> answer(const std::string& request) const {
    std::vector<platform::testing::ScriptedUdp::Reply> replies;
    if (request.size() < 50) return replies;
    for (const Step& step : script_) {
      uint16_t id = be16(request, 0);
      if (step.send == Send::kWrongId) id = static_cast<uint16_t>(id ^ 0x0101);
      replies.push_back({step.pauseMs, step.send == Send::kGarbage
                                           ? std::string("\x00\x01garbage")
                                           : nodeStatusReply(id, request)});
    }
    return replies;
  }

  std::vector<Step> script_;
  platform::testing::ScriptedUdp peer_;
};

TEST(NodeStatusOnLoopback, NodeStatusReplyGivesTheMachineName) {
  NameService service("127.0.0.31", NameService::Mode::kAnswer);
  ASSERT_EQ(service.error(), "");

  std::optional<NetbiosStatus> status = env().NodeStatus("127.0.0.31");
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->names.size(), 4u);
  // Control bytes of a name are shown as '.'.
  EXPECT_EQ(status->names[0].name, "..__MSBROWSE__.");
  EXPECT_EQ(status->names[0].suffix, 0x01);
  EXPECT_TRUE(status->names[1].group);
  EXPECT_EQ(status->names[2].name, "LANVELA-PC");
  EXPECT_FALSE(status->names[2].group);
  EXPECT_EQ(status->mac, "52-54-00-12-34-56");
  EXPECT_EQ(netbiosName("127.0.0.31"), "LANVELA-PC");

  // One wildcard NBSTAT question per call.
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& q = requests[0];
  ASSERT_EQ(q.size(), 50u);
  EXPECT_EQ(be16(q, 4), 1);  // one question
  EXPECT_EQ(q.substr(12, 3), "\x20" "CK");
  EXPECT_EQ(q.substr(15, 31), std::string(30, 'A') + '\0');
  EXPECT_EQ(be16(q, 46), 0x0021);
  EXPECT_EQ(be16(q, 48), 0x0001);
}

TEST(NodeStatusOnLoopback, ReplyWithAnotherIdIsIgnored) {
  NameService service("127.0.0.32", NameService::Mode::kWrongId);
  ASSERT_EQ(service.error(), "");
  EXPECT_EQ(env().NodeStatus("127.0.0.32"), std::nullopt);
  EXPECT_EQ(netbiosName("127.0.0.32"), "");
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST(NodeStatusOnLoopback, NoServiceIsNoAnswer) {
  // Nothing bound: the port-unreachable answer ends the wait early.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(env().NodeStatus("127.0.0.33"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(netbiosName("127.0.0.33"), "");
}

TEST(NodeStatusOnLoopback, SilentServiceIsNoAnswerAtTheLimit) {
  NameService service("127.0.0.34", NameService::Mode::kSilent);
  ASSERT_EQ(service.error(), "");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(netbiosName("127.0.0.34"), "");
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(service.requests().size(), 1u);  // no second try
}

TEST(NodeStatusOnLoopback, AReplyAfterOtherDatagramsWithinTheLimitCounts) {
  using Send = NameService::Send;
  const struct {
    const char* what;
    const char* ip;
    std::vector<NameService::Step> script;
    std::string name;
  } cases[] = {
      {"another id, then the reply", "127.0.0.35",
       {{0, Send::kWrongId}, {300, Send::kAnswer}}, "LANVELA-PC"},
      {"garbage, another id, then the reply", "127.0.0.36",
       {{0, Send::kGarbage}, {200, Send::kWrongId}, {200, Send::kGarbage},
        {200, Send::kAnswer}},
       "LANVELA-PC"},
      // Skipped datagrams do not extend the 3 seconds.
      {"garbage until past the limit, then the reply", "127.0.0.37",
       {{0, Send::kGarbage}, {900, Send::kGarbage}, {900, Send::kWrongId},
        {900, Send::kGarbage}, {900, Send::kAnswer}},
       ""},
  };
  for (const auto& c : cases) {
    NameService service(c.ip, c.script);
    ASSERT_EQ(service.error(), "");
    EXPECT_EQ(netbiosName(c.ip), c.name) << c.what;
    EXPECT_EQ(service.requests().size(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace lanvela
