#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace lanvela::platform {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Utf16, FromUtf8EveryInvalidByteBecomesOneReplacement) {
  struct {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"", u""},
      {"a/b", u"a/b"},
      {"병원", u"병원"},
      {"\xF0\x9F\x8F\xA5", u"\U0001F3E5"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xEB\xB3", u"\uFFFD\uFFFD"},              // cut short
      {"\xEB\xB3" "a", u"\uFFFD\uFFFDa"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16FromUtf8(c.in), c.want) << c.in;
}

TEST(Utf16, ToUtf8UnpairedSurrogatesBecomeReplacements) {
  struct {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"", ""},
      {u"요약.txt", "요약.txt"},
      {u"\U0001F3E5", "\xF0\x9F\x8F\xA5"},
      {std::u16string{0xD83C}, kFFFD},                       // high at the end
      {std::u16string{0xDFE5, u'a'}, kFFFD + "a"},           // low alone
      {std::u16string{0xD83C, u'a', 0xDFE5}, kFFFD + "a" + kFFFD},
      {std::u16string{0xD83C, 0xD83C, 0xDFE5}, kFFFD + "\xF0\x9F\x8F\xA5"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8FromUtf16(c.in), c.want) << c.want;
}

TEST(Utf16, RoundTripGivesTheValidText) {
  struct {
    std::string in, want;
  } cases[] = {
      {"망IP조사_서울 내과_PC_20250314_0905", "망IP조사_서울 내과_PC_20250314_0905"},
      {"\xF0\x9F\x8F\xA5 \xE3\x80\x80", "\xF0\x9F\x8F\xA5 \xE3\x80\x80"},
      {"병원\xFF", "병원" + kFFFD},
      {"\xB4\xEB", kFFFD + kFFFD},  // CP949 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(c.in)), c.want) << c.in;
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    appendUtf8(cp, s);
    ASSERT_EQ(utf8FromUtf16(utf16FromUtf8(s)), s) << static_cast<uint32_t>(cp);
  }
}

}  // namespace
}  // namespace lanvela::platform
