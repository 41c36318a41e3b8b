#include "base/devicetext.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace lanvela {
namespace {

TEST(DeviceText, OneFormForEveryFileAndPage) {
  struct Case {
    const char* what;
    std::string raw, want;
  } cases[] = {
      {"plain text stays", "Canon iR-ADV C3530 /P", "Canon iR-ADV C3530 /P"},
      {"Korean UTF-8 stays", "진료실 프린터", "진료실 프린터"},
      {"EUC-KR from an SNMP agent", "\xC1\xF8\xB7\xE1\xBD\xC7 \xC7\xC1\xB8\xB0\xC5\xCD", "진료실 프린터"},
      {"CP949 beyond EUC-KR (똠)", "\x8C\x63", "똠"},
      {"bytes that are neither", "HP \xBF", "HP \xEF\xBF\xBD"},
      {"a cut UTF-8 sequence", "ab\xE2\x80", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"CR LF and tabs become one blank", "line1\r\nline2\t\tend", "line1 line2 end"},
      {"other controls and DEL go", std::string("a\0b\x07" "c\x1B[31md\x7F", 12), "abc[31md"},
      {"C1 controls go", "a\xC2\x85" "b\xC2\x9B" "c", "abc"},
      {"bidirectional controls go", "abc\xE2\x80\xAE" "gpj.exe\xE2\x81\xA6x\xE2\x81\xA9", "abcgpj.exex"},
      {"markup is text, kept as it is", "<script>alert(1)</script>", "<script>alert(1)</script>"},
      {"blanks are kept", "  two  blanks ", "  two  blanks "},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceText(c.raw), c.want) << c.what;
}

TEST(DeviceText, LongTextIsCutAtACodePointWithAMark) {
  const std::string korean = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "가";
    return s;
  }();
  const std::string cut = deviceText(korean);
  EXPECT_EQ(codePointCount(cut), kDeviceTextMax);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_EQ(cut.substr(0, 3 * 254), korean.substr(0, 3 * 254));
  EXPECT_TRUE(validUtf8(cut));

  const std::string exact(255, 'x');
  EXPECT_EQ(deviceText(exact), exact);
  EXPECT_EQ(deviceText(exact + "y"), std::string(254, 'x') + "\u2026");
  EXPECT_EQ(deviceText(std::string(64 * 1024, 'n')).size(), 254u + 3u);
  EXPECT_EQ(deviceText("abcdef", 4), "abc\u2026");
  // Controls removed before counting.
  EXPECT_EQ(deviceText(std::string(300, '\x01') + "ok"), "ok");
}

}  // namespace
}  // namespace lanvela
