#include "base/text.h"

#include <gtest/gtest.h>

namespace lanvela {
namespace {

TEST(Utf8, DecodesValidSequencesAndRefusesTheRest) {
  struct {
    std::string in;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"한", U'한', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xEF\xBF\xBF", U'\uFFFF', 3},
      {"\xC0\xAF", 0, 0},              // overlong
      {"\xE0\x80\xAF", 0, 0},          // overlong
      {"\xF0\x80\x80\xAF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},          // surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // past U+10FFFF
      {"\xE2\x80", 0, 0},              // cut short
      {"\x80", 0, 0},                  // continuation alone
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    Utf8Char got = decodeUtf8(c.in, 0);
    EXPECT_EQ(got.len, c.len) << c.in;
    if (c.len) {
      EXPECT_EQ(got.cp, c.cp) << c.in;
    }
    EXPECT_EQ(validUtf8(c.in), c.len == c.in.size()) << c.in;
  }
}

TEST(Utf8, EncodingRoundTripsEveryLength) {
  for (char32_t cp : {U'\x7F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD',
                      U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    appendUtf8(cp, s);
    Utf8Char back = decodeUtf8(s, 0);
    EXPECT_EQ(back.cp, cp);
    EXPECT_EQ(back.len, s.size());
  }
}

TEST(Utf8, InvalidBytesCountAsOneAndBecomeReplacements) {
  const std::string fffd(kReplacementChar);
  EXPECT_EQ(codePointCount("a한\xFF" "b"), 4u);
  EXPECT_EQ(codePointCount(""), 0u);
  EXPECT_EQ(toValidUtf8("a\xFF" "b"), "a" + fffd + "b");
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), fffd + fffd + fffd);
  EXPECT_EQ(toValidUtf8("병원"), "병원");
}

TEST(Utf8, PrefixEndsWhereACharacterBegins) {
  EXPECT_EQ(utf8Prefix("abc", 5), "abc");
  EXPECT_EQ(utf8Prefix("abcdef", 3), "abc");
  EXPECT_EQ(utf8Prefix("ab한글", 3), "ab");   // 한 is three bytes
  EXPECT_EQ(utf8Prefix("ab한글", 5), "ab한");
  EXPECT_EQ(utf8Prefix("ab한글", 4), "ab");
  EXPECT_EQ(utf8Prefix("한", 0), "");
}

TEST(Hex, TwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hexText(bytes, 4), "000fa5ff");
  EXPECT_EQ(hexText(bytes, 0), "");
}

TEST(Trim, AsciiSpaceOnly) {
  EXPECT_EQ(trimAsciiSpace(" \t\r\n\v\fa b\f "), "a b");
  EXPECT_EQ(trimAsciiSpace(" \t "), "");
  EXPECT_EQ(trimAsciiSpace("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // NBSP kept
}

TEST(Trim, UnicodeSpace) {
  EXPECT_EQ(trimUnicodeSpace("  a b \t\r\n"), "a b");
  EXPECT_EQ(trimUnicodeSpace("\xC2\xA0병원\xE3\x80\x80"), "병원");  // NBSP, U+3000
  EXPECT_EQ(trimUnicodeSpace(" \xE2\x80\x82 "), "");                 // U+2002
  EXPECT_EQ(trimUnicodeSpace("x\xE2\x80\x8B"), "x\xE2\x80\x8B");     // U+200B is not
  EXPECT_EQ(trimUnicodeSpace("\xff "), "\xff");
  EXPECT_EQ(trimUnicodeSpace("\x80\xE3\x80\x80"), "\x80");           // stray byte kept
}

// Only A to Z change case: other bytes, Korean and invalid UTF-8 among
// them, compare as they are.
TEST(AsciiCase, LowerEqualsAndHexDigits) {
  EXPECT_EQ(lowerAscii("WWW-Authenticate ÄÖ 병원 \xFF"), "www-authenticate ÄÖ 병원 \xFF");
  EXPECT_TRUE(equalsNoCase("Content-Encoding", "content-ENCODING"));
  EXPECT_TRUE(equalsNoCase("", ""));
  EXPECT_FALSE(equalsNoCase("realm", "realm "));
  EXPECT_FALSE(equalsNoCase("Ä", "ä"));
  EXPECT_FALSE(equalsNoCase("[", "{"));  // 0x5B and 0x7B differ by 0x20 too
  const struct {
    char c;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}, {'\xC0', -1}};
  for (const auto& d : digits) EXPECT_EQ(hexDigit(d.c), d.value) << d.c;
}

TEST(AsciiCase, HeadsAndTails) {
  const struct {
    const char *s, *affix;
    bool starts, ends;
  } cases[] = {
      {"HTTPS://nas/", "https://", true, false},
      {"Printer.LOCAL", ".local", false, true},
      {"", "", true, true},
      {"ab", "abc", false, false},
      {"Ä.local", "ä", false, false},
      {"{x}", "[", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startsWithNoCase(c.s, c.affix), c.starts) << c.s << " " << c.affix;
    EXPECT_EQ(endsWithNoCase(c.s, c.affix), c.ends) << c.s << " " << c.affix;
  }
}

TEST(EscapeXml, TheFourCharactersOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"urn:uuid:0f1e 병원", "urn:uuid:0f1e 병원"},
      {"a&b", "a&amp;b"},
      {"&lt;", "&amp;lt;"},
      {"<x>", "&lt;x&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's"},
      {"tab\tcr\r\x01\xFF", "tab\tcr\r\x01\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeXml(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lanvela
