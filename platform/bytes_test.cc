#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fixture_testing.h"

namespace lanvela::platform {
namespace {

TEST(ByteReader, IntegersInBothOrders) {
  const std::string data = hex("0102 0304 0506 0708");
  struct Case {
    const char* what;
    std::function<uint64_t(ByteReader&)> read;
    uint64_t value;
    size_t width;
  } cases[] = {
      {"u8", [](ByteReader& r) { return r.u8(); }, 0x01, 1},
      {"be16", [](ByteReader& r) { return r.be16(); }, 0x0102, 2},
      {"le16", [](ByteReader& r) { return r.le16(); }, 0x0201, 2},
      {"be32", [](ByteReader& r) { return r.be32(); }, 0x01020304, 4},
      {"le32", [](ByteReader& r) { return r.le32(); }, 0x04030201, 4},
      {"be64", [](ByteReader& r) { return r.be64(); }, 0x0102030405060708, 8},
      {"le64", [](ByteReader& r) { return r.le64(); }, 0x0807060504030201, 8},
  };
  for (const Case& c : cases) {
    ByteReader r(data);
    EXPECT_EQ(c.read(r), c.value) << c.what;
    EXPECT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r.offset(), c.width) << c.what;
    EXPECT_EQ(r.left(), data.size() - c.width) << c.what;
    // The same read one byte short fails.
    ByteReader shortOne(std::string_view(data).substr(0, c.width - 1));
    EXPECT_EQ(c.read(shortOne), 0u) << c.what;
    EXPECT_FALSE(shortOne.ok()) << c.what;
  }
  // Bytes past 0x7F are not sign-extended.
  const std::string highBytes = hex("ff fe ff fe dc ba");
  ByteReader high(highBytes);
  EXPECT_EQ(high.u8(), 0xFF);
  EXPECT_EQ(high.be16(), 0xFEFF);
  EXPECT_EQ(high.le16(), 0xDCFE);
  EXPECT_EQ(high.u8(), 0xBA);
  EXPECT_TRUE(high.consumed());
}

TEST(ByteWriters, WhatTheReadsOfTheSameNameRead) {
  std::string out;
  putBe16(out, 0x0102);
  putBe32(out, 0xFF0304FE);
  putLe16(out, 0x0506);
  putLe32(out, 0x0708090A);
  putLe64(out, 0x8877665544332211);
  EXPECT_EQ(out, hex("0102 ff0304fe 0605 0a090807 1122334455667788"));
  ByteReader r(out);
  EXPECT_EQ(r.be16(), 0x0102);
  EXPECT_EQ(r.be32(), 0xFF0304FEu);
  EXPECT_EQ(r.le16(), 0x0506);
  EXPECT_EQ(r.le32(), 0x0708090Au);
  EXPECT_EQ(r.le64(), 0x8877665544332211u);
  EXPECT_TRUE(r.consumed());
}

// A message of every kind of field, read the way a decoder reads it.
struct Fields {
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  std::string_view d;
  uint64_t e = 0;
  uint16_t f = 0;
};
const std::string kMessage = hex("7f 1234 78563412 616263 0000 0102 0304 0506 0708 beef") + "tail";
constexpr size_t kFieldsSize = 1 + 2 + 4 + 3 + 2 + 8 + 2;

Fields readFields(ByteReader& r) {
  Fields out;
  out.a = r.u8();
  out.b = r.be16();
  out.c = r.le32();
  out.d = r.bytes(3);
  r.skip(2);
  out.e = r.be64();
  out.f = r.be16();
  return out;
}

TEST(ByteReader, ReadsFieldsAndLeavesTheRest) {
  ByteReader r(kMessage);
  const Fields f = readFields(r);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(f.a, 0x7F);
  EXPECT_EQ(f.b, 0x1234);
  EXPECT_EQ(f.c, 0x12345678u);
  EXPECT_EQ(f.d, "abc");
  EXPECT_EQ(f.e, 0x0102030405060708u);
  EXPECT_EQ(f.f, 0xBEEF);
  EXPECT_EQ(r.offset(), kFieldsSize);
  EXPECT_FALSE(r.consumed());
  EXPECT_EQ(r.rest(), "tail");
  EXPECT_TRUE(r.consumed());
  EXPECT_TRUE(r.atEnd());
  // Reading nothing at the end fits.
  EXPECT_EQ(r.bytes(0), "");
  EXPECT_TRUE(r.ok());
}

TEST(ByteReader, EveryTruncationFailsAndNoReadLooksPastTheCut) {
  for (size_t n = 0; n < kFieldsSize; ++n) {
    // The cut data is a copy, so that a read past it is the sanitizer's.
    const std::string cut = kMessage.substr(0, n);
    ByteReader r(cut);
    const Fields f = readFields(r);
    EXPECT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.left(), 0u) << n;
    EXPECT_TRUE(r.atEnd()) << n;
    EXPECT_FALSE(r.consumed()) << n;
    EXPECT_LE(r.offset(), n) << n;
    // Fields before the cut are read; the one it cuts and all after are 0.
    EXPECT_EQ(f.a, n >= 1 ? 0x7F : 0) << n;
    EXPECT_EQ(f.b, n >= 3 ? 0x1234 : 0) << n;
    EXPECT_EQ(f.c, n >= 7 ? 0x12345678u : 0u) << n;
    EXPECT_EQ(f.d, n >= 10 ? "abc" : "") << n;
    EXPECT_EQ(f.e, n >= 20 ? 0x0102030405060708u : 0u) << n;
    EXPECT_EQ(f.f, 0) << n;
  }
}

TEST(ByteReader, AFailureSticks) {
  const std::string data = hex("0102 03");
  ByteReader r(data);
  EXPECT_EQ(r.be32(), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.offset(), 0u);
  // Every later read fails, though the bytes for it are there.
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(r.le16(), 0);
  EXPECT_EQ(r.bytes(1), "");
  EXPECT_EQ(r.rest(), "");
  r.skip(0);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.offset(), 0u);
  EXPECT_FALSE(r.sub(0).ok());

  // Skipping past the end fails the same way.
  ByteReader s(data);
  s.skip(4);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.u8(), 0);
  // fail() is a failure like any other.
  ByteReader t(data);
  t.fail();
  EXPECT_EQ(t.u8(), 0);
  EXPECT_TRUE(t.atEnd());
}

TEST(ByteReader, SubReadersAreBoundedByTheirLength) {
  const std::string data = hex("0203 0405") + "xy";
  ByteReader r(data);
  ByteReader inner = r.sub(3);
  EXPECT_TRUE(inner.ok());
  EXPECT_EQ(inner.be16(), 0x0203);
  EXPECT_EQ(inner.be16(), 0);  // one byte left in it, not two
  EXPECT_FALSE(inner.ok());
  // The outer reader is past the sub-reader's bytes and untouched by its failure.
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.offset(), 3u);
  EXPECT_EQ(r.rest(), hex("05") + "xy");
  // A sub-reader longer than what is left fails, and so does its parent.
  ByteReader p(data);
  ByteReader tooLong = p.sub(data.size() + 1);
  EXPECT_FALSE(tooLong.ok());
  EXPECT_FALSE(p.ok());
}

// --- DER ---

TEST(DerReader, LengthForms) {
  const std::string b128(128, 'b');
  const std::string b300(300, 'c');
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    uint8_t tag;
    std::string content;
  } cases[] = {
      {"short form", hex("04 03") + "abc", true, 0x04, "abc"},
      {"empty content", hex("05 00"), true, 0x05, ""},
      {"the longest short form", hex("04 7f") + std::string(127, 'a'), true, 0x04,
       std::string(127, 'a')},
      {"long form, one octet", hex("04 81 80") + b128, true, 0x04, b128},
      {"long form, two octets", hex("30 82 012c") + b300, true, 0x30, b300},
      {"long form, four octets", hex("04 84 00000003") + "abc", true, 0x04, "abc"},
      // Not minimal, as senders write them and the decoders took them.
      {"long form of a short length", hex("04 81 03") + "abc", true, 0x04, "abc"},
      {"a context tag", hex("a2 01 05"), true, 0xA2, hex("05")},
      {"indefinite length", hex("30 80 0000"), false, 0, ""},
      {"five length octets", hex("04 85 0000000003") + "abc", false, 0, ""},
      {"a length past the data", hex("04 04") + "abc", false, 0, ""},
      {"a long length past the data", hex("04 82 0100") + b128, false, 0, ""},
      {"the largest four-octet length", hex("04 84 ffffffff") + "abc", false, 0, ""},
      {"length octets cut short", hex("04 82 01"), false, 0, ""},
      {"a multi-octet tag", hex("1f 81 01 00"), false, 0, ""},
      {"a tag without a length", hex("04"), false, 0, ""},
      {"nothing", "", false, 0, ""},
  };
  for (const Case& c : cases) {
    DerReader r(c.bytes);
    const DerElement e = r.next();
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    EXPECT_EQ(r.consumed(), c.ok) << c.what;
    EXPECT_EQ(e.tag, c.tag) << c.what;
    EXPECT_EQ(e.content, c.content) << c.what;
  }
}

// SEQUENCE { INTEGER 5, [1] { OCTET STRING "hi" } }, then NULL.
const std::string kNested = hex("30 09 0201 05 a1 04 0402") + "hi" + hex("0500");

TEST(DerReader, ContainersAndTheirContents) {
  DerReader top(kNested);
  DerReader seq = top.enter(0x30);
  EXPECT_EQ(seq.depth(), kDerMaxDepth - 1);
  EXPECT_EQ(seq.next(0x02), hex("05"));
  const DerElement ctx = seq.next();
  EXPECT_TRUE(ctx.constructed());
  DerReader inner = seq.inside(ctx);
  EXPECT_EQ(inner.next(0x04), "hi");
  EXPECT_TRUE(inner.consumed());
  EXPECT_TRUE(seq.consumed());
  EXPECT_EQ(top.next(0x05), "");
  EXPECT_TRUE(top.consumed());

  // Another tag than the one asked for fails, and the failure sticks.
  DerReader wrong(kNested);
  DerReader none = wrong.enter(0x31);
  EXPECT_FALSE(wrong.ok());
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(wrong.next().tag, 0);
  // A reader of a failed reader's element has failed too.
  EXPECT_FALSE(wrong.inside({0x30, ""}).ok());
}

TEST(DerReader, EveryTruncationFails) {
  EXPECT_TRUE(DerReader(kNested).wellFormed());
  for (size_t n = 0; n < kNested.size(); ++n) {
    const std::string cut = kNested.substr(0, n);
    DerReader r(cut);
    // Either the walk fails, or the cut falls before or between the elements.
    if (n == 0 || n == kNested.size() - 2) {
      EXPECT_TRUE(r.wellFormed()) << n;
      continue;
    }
    EXPECT_FALSE(DerReader(cut).wellFormed()) << n;
    DerReader seq = r.enter(0x30);
    seq.next(0x02);
    DerReader inner = seq.enter(0xA1);
    inner.next(0x04);
    r.next(0x05);
    EXPECT_FALSE(r.ok() && seq.consumed() && inner.consumed() && r.consumed()) << n;
  }
}

// depth constructed elements, each the only content of the one around it.
std::string nestedSequences(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s = hex("30") + static_cast<char>(s.size()) + s;
  return s;
}

TEST(DerReader, NestingIsBoundedByTheDepth) {
  const std::string one = hex("30 02 0400"), octets = hex("0400"), three = nestedSequences(3);
  for (int levels = 1; levels <= 10; ++levels) {
    const std::string s = nestedSequences(levels);
    // The innermost content, empty as it is, is one level more.
    EXPECT_EQ(DerReader(s).wellFormed(), levels < kDerMaxDepth) << levels;
    EXPECT_TRUE(DerReader(s, levels + 1).wellFormed()) << levels;
    EXPECT_FALSE(DerReader(s, levels).wellFormed()) << levels;
  }
  // A primitive element at the last level is within it.
  EXPECT_TRUE(DerReader(one, 2).wellFormed());
  EXPECT_FALSE(DerReader(one, 1).wellFormed());
  // A reader of no depth has failed before reading.
  DerReader none(octets, 0);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.next(0x04), "");
  // Entering each level counts it.
  DerReader r(three, 3);
  DerReader second = r.enter(0x30).enter(0x30);
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(second.depth(), 1);
  DerReader third = second.enter(0x30);
  EXPECT_FALSE(third.ok());
  EXPECT_TRUE(second.ok());
  EXPECT_TRUE(second.consumed());
}

TEST(DerReader, WellFormedMeansElementsToTheEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    bool wellFormed;
  } cases[] = {
      {"nothing", "", true},
      {"three elements", hex("0400 0500 3000"), true},
      {"a header cut short", hex("0400 05"), false},
      {"a constructed element whose content is not elements", hex("30 01 04"), false},
      {"a primitive one's content is not looked into", hex("04 01 04"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(DerReader(c.bytes).wellFormed(), c.wellFormed) << c.what;
}

}  // namespace
}  // namespace lanvela::platform
