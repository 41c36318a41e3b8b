#include "platform/nbstat_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/nbstat_testing.h"

namespace lanvela::platform {
namespace {

using namespace nbstattesting;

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

TEST(NetbiosStatusOf, NamesAsShownAndTheMac) {
  NodeStatus s;
  s.names = {
      {"DESKTOP-1      ", 0x00, 0x0400},
      {"WORKGROUP      ", 0x00, 0x8400},
      {std::string("\x01\x02__MSBROWSE__\x02", 15), 0x01, 0x8400},
      // NUL padding, a conflict, a name in the node's code page (CP949), a
      // name of blanks and one with a line break.
      {std::string("NUL-PAD\0\0\0\0\0\0\0\0", 15), 0x03, 0x0C00},
      {"\xbf\xf8\xb9\xab\xb0\xfa" "PC       ", 0x00, 0x1400},
      {std::string(15, ' '), 0x00, 0x0400},
      {std::string(" AB\r\nX <00>  UNI", 15), 0x20, 0x0400},
  };
  s.mac = {0x00, 0x11, 0x2a, 0x33, 0x44, 0xbc};
  std::vector<std::string> converted;
  NetbiosStatus got = netbiosStatusOf(s, [&](const std::string& bytes) {
    converted.push_back(bytes);
    return "<" + bytes + ">";
  });
  EXPECT_EQ(converted, (std::vector<std::string>{"DESKTOP-1", "WORKGROUP", "..__MSBROWSE__.",
                                                 "NUL-PAD", "\xbf\xf8\xb9\xab\xb0\xfa" "PC",
                                                 "", "AB..X <00>  UN"}));
  ASSERT_EQ(got.names.size(), 7u);
  EXPECT_EQ(got.names[0].name, "<DESKTOP-1>");
  EXPECT_EQ(got.names[0].suffix, 0x00);
  EXPECT_FALSE(got.names[0].group);
  EXPECT_TRUE(got.names[1].group);
  EXPECT_EQ(got.names[2].suffix, 0x01);
  EXPECT_FALSE(got.names[3].group);  // a conflict is no group
  EXPECT_EQ(got.names[6].suffix, 0x20);
  EXPECT_EQ(got.mac, "00-11-2A-33-44-BC");

  s.mac.reset();
  s.names.clear();
  got = netbiosStatusOf(s, [](const std::string& b) { return b; });
  EXPECT_TRUE(got.names.empty());
  EXPECT_EQ(got.mac, "");
}

}  // namespace
}  // namespace lanvela::platform
