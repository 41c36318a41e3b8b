#include "platform/nbstat_codec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/nbtstat_posix.h"

namespace lanvela::platform {
namespace {

// Bytes from hex pairs; blanks between them are ignored.
std::string hex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                        : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// "*" and 15 NUL bytes, first-level encoded, as one label.
const std::string kWildcardName =
    hex("20 434b") + std::string(30, 'A') + hex("00");

// One name-table entry: 15 name bytes (blank padded), suffix, flags.
std::string entry(std::string name, uint8_t suffix, uint16_t flags) {
  name.resize(15, ' ');
  return name + static_cast<char>(suffix) + static_cast<char>(flags >> 8) +
         static_cast<char>(flags & 0xFF);
}

std::string u16(uint16_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

struct ReplyParts {
  uint16_t id = 0x1A2B;
  uint16_t flags = 0x8400;  // response, authoritative
  uint16_t qdcount = 0, ancount = 1;
  std::string rrName = kWildcardName;
  uint16_t type = 0x0021, klass = 0x0001;
  std::string names = entry("NAS-01", 0x00, 0x0400) +
                      entry("WORKGROUP", 0x00, 0x8400) +
                      entry("NAS-01", 0x20, 0x0400);
  int count = 3;
  std::string statistics = hex("0011 32aa bbcc") + std::string(40, '\0');
  int rdLengthDelta = 0;  // added to the true RDATA length
};

std::string reply(const ReplyParts& p) {
  std::string rdata = static_cast<char>(p.count) + p.names + p.statistics;
  return u16(p.id) + u16(p.flags) + u16(p.qdcount) + u16(p.ancount) +
         u16(0) + u16(0) + p.rrName + u16(p.type) + u16(p.klass) +
         hex("0000 0000") +
         u16(static_cast<uint16_t>(rdata.size() + p.rdLengthDelta)) + rdata;
}

TEST(NodeStatusRequest, WildcardNbstatQuestion) {
  EXPECT_EQ(encodeNodeStatusRequest(0x1A2B),
            hex("1a2b 0000 0001 0000 0000 0000"
                "20 434b 4141 4141 4141 4141 4141 4141 4141 4141"
                "   4141 4141 4141 4141 4141 4141 4141 00"
                "0021 0001"));
}

TEST(NodeStatusReply, DecodesNamesFlagsAndUnitId) {
  auto status = decodeNodeStatusReply(reply({}), 0x1A2B);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->names.size(), 3u);
  EXPECT_EQ(status->names[0].name, "NAS-01         ");
  EXPECT_EQ(status->names[0].suffix, 0x00);
  EXPECT_FALSE(status->names[0].group());
  EXPECT_EQ(status->names[1].name, "WORKGROUP      ");
  EXPECT_TRUE(status->names[1].group());
  EXPECT_EQ(status->names[2].suffix, 0x20);
  ASSERT_TRUE(status->mac);
  EXPECT_EQ(*status->mac,
            (std::array<uint8_t, 6>{0x00, 0x11, 0x32, 0xAA, 0xBB, 0xCC}));
}

TEST(NodeStatusReply, ShortStatisticsAndEmptyTables) {
  ReplyParts noStats;
  noStats.statistics = hex("0011 32");  // less than a unit ID
  auto status = decodeNodeStatusReply(reply(noStats), 0x1A2B);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->names.size(), 3u);
  EXPECT_FALSE(status->mac);

  ReplyParts none;
  none.names = "";
  none.count = 0;
  status = decodeNodeStatusReply(reply(none), 0x1A2B);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->names.empty());
  EXPECT_TRUE(status->mac);
}

TEST(NodeStatusReply, TolerableVariations) {
  ReplyParts lower;  // the encoded name in lower-case letters
  lower.rrName = hex("20 636b") + std::string(30, 'a') + hex("00");
  EXPECT_TRUE(decodeNodeStatusReply(reply(lower), 0x1A2B));
  // Bytes after the record are not part of it.
  EXPECT_TRUE(decodeNodeStatusReply(reply({}) + "junk", 0x1A2B));
}

TEST(NodeStatusReply, RejectsWhatDoesNotAnswerTheRequest) {
  struct Case {
    const char* what;
    ReplyParts parts;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change) {
    ReplyParts p;
    change(p);
    cases.push_back({what, p});
  };
  add("another transaction id", [](ReplyParts& p) { p.id = 0x1A2C; });
  add("a request, not a response", [](ReplyParts& p) { p.flags = 0x0400; });
  add("another opcode", [](ReplyParts& p) { p.flags = 0x8000 | (5 << 11); });
  add("an error code", [](ReplyParts& p) { p.flags = 0x8403; });
  add("a question section", [](ReplyParts& p) { p.qdcount = 1; });
  add("no answer record", [](ReplyParts& p) { p.ancount = 0; });
  add("another name", [](ReplyParts& p) {
    p.rrName = hex("20 4546") + std::string(30, 'A') + hex("00");
  });
  add("a scoped name", [](ReplyParts& p) {
    p.rrName = kWildcardName.substr(0, 33) + hex("03") + "lan" + hex("00");
  });
  add("an NB record", [](ReplyParts& p) { p.type = 0x0020; });
  add("another class", [](ReplyParts& p) { p.klass = 0x0002; });
  add("data length past the end", [](ReplyParts& p) { p.rdLengthDelta = 1; });
  add("one name more than the data holds", [](ReplyParts& p) {
    p.count = 4;
    p.statistics = hex("0011 32aa bbcc");
  });
  add("the largest name count", [](ReplyParts& p) {
    p.count = 255;
    p.statistics = "";
  });
  for (const Case& c : cases) {
    EXPECT_FALSE(decodeNodeStatusReply(reply(c.parts), 0x1A2B)) << c.what;
  }
}

TEST(NodeStatusReply, EveryTruncationFails) {
  const std::string full = reply({});
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(decodeNodeStatusReply(full.substr(0, n), 0x1A2B)) << n;
  }
}

TEST(RenderNbtstat, WindowsNameTable) {
  NodeStatus s;
  s.names = {
      {"DESKTOP-1      ", 0x00, 0x0400},
      {"WORKGROUP      ", 0x00, 0x8400},
      {"DESKTOP-1      ", 0x20, 0x0400},
      {std::string("\x01\x02__MSBROWSE__\x02", 15), 0x01, 0x8400},
      // NUL padding, a conflict and a name in the node's code page (CP949).
      {std::string("NUL-PAD\0\0\0\0\0\0\0\0", 15), 0x03, 0x0C00},
      {"\xbf\xf8\xb9\xab\xb0\xfa" "PC       ", 0x00, 0x1400},
  };
  s.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(renderNbtstat(s),
            "\r\n"
            "    NetBIOS Remote Machine Name Table\r\n"
            "\r\n"
            "       Name               Type         Status\r\n"
            "    ---------------------------------------------\r\n"
            "    DESKTOP-1      <00>  UNIQUE      Registered\r\n"
            "    WORKGROUP      <00>  GROUP       Registered\r\n"
            "    DESKTOP-1      <20>  UNIQUE      Registered\r\n"
            "    ..__MSBROWSE__.<01>  GROUP       Registered\r\n"
            "    NUL-PAD        <03>  UNIQUE      Conflict\r\n"
            "    \xbf\xf8\xb9\xab\xb0\xfa" "PC       <00>  UNIQUE      Deregistered\r\n"
            "\r\n"
            "    MAC Address = 00-11-22-33-44-55\r\n");
  s.mac.reset();
  s.names.resize(1);
  EXPECT_EQ(renderNbtstat(s),
            "\r\n"
            "    NetBIOS Remote Machine Name Table\r\n"
            "\r\n"
            "       Name               Type         Status\r\n"
            "    ---------------------------------------------\r\n"
            "    DESKTOP-1      <00>  UNIQUE      Registered\r\n");
}

TEST(RenderNbtstat, LineBreaksInANameStayOnItsLine) {
  NodeStatus s;
  s.names = {{std::string("AB\r\nX <00>  UNI", 15), 0x20, 0x0400}};
  std::string out = renderNbtstat(s);
  EXPECT_NE(out.find("    AB..X <00>  UNI<20>  UNIQUE"), std::string::npos)
      << out;
}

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
