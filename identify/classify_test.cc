#include "identify/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lanvela {
namespace {

TEST(Classify, Rules) {
  struct Case {
    std::vector<int> open;
    const char* vendor;
    bool gateway;
    std::string_view want;
  };
  const Case cases[] = {
      // Port rules, first match wins.
      {{445, 9100}, "-", false, kKindPrinter},
      {{515}, "Apple", false, kKindPrinter},
      {{631}, "-", true, kKindPrinter},
      {{139, 5000}, "-", false, kKindNAS},
      {{5001}, "-", false, kKindNAS},
      {{554}, "-", false, kKindCCTV},
      {{8000, 3389}, "-", false, kKindCCTV},
      {{3389, 445}, "Intel Corporate", false, kKindPCRemote},
      {{139}, "Apple", false, kKindPCWindows},
      {{445}, "-", false, kKindPCWindows},
      // The gateway rule comes after the ports and before the vendor.
      {{80}, "-", true, kKindGateway},
      {{}, "Synology", true, kKindGateway},
      {{445}, "-", true, kKindPCWindows},
      {{8000}, "-", true, kKindCCTV},
      // Vendor patterns, in table order.
      {{}, "(랜덤MAC)", false, kKindMobileRandom},
      {{}, "Synology", false, kKindNASGuess},
      {{}, "Hewlett Packard", false, kKindPrinterGuess},
      {{}, "Hewlett Packard Enterprise", false, kKindPrinterGuess},
      {{}, "Fujitsu", false, kKindPrinterGuess},
      {{}, "HP Inc", false, kKindPrinterGuess},
      {{}, "HP", false, kKindOther},
      {{}, "Samsung Techwin", false, kKindCCTVGuess},
      {{}, "TPLink", false, kKindNetGuess},
      {{}, "TP-Link Technologies", false, kKindNetGuess},
      {{}, "Cisco Systems", false, kKindNetGuess},
      {{}, "Apple", false, kKindMac},
      {{22}, "Apple", false, kKindMac},
      {{}, "LG Innotek", false, kKindMobileGuess},
      {{}, "LG Electronics", false, kKindMobileGuess},
      {{}, "LGE", false, kKindOther},  // neither "LG " nor "LG E"
      {{}, "lg innotek", false, kKindOther},
      {{}, "SAMSUNG", false, kKindOther},
      {{}, "Intel Corporate", false, kKindPCGuess},
      {{}, "Hon Hai Precision Ind.", false, kKindPCGuess},
      {{}, "-", false, kKindOther},
      {{}, "", false, kKindOther},
      {{80, 443, 8080}, "-", false, kKindOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.open, c.vendor, c.gateway), c.want)
        << c.vendor << " ports " << c.open.size() << " gateway " << c.gateway;
  }
}

TEST(Classify, OrderOfPortsDoesNotMatter) {
  EXPECT_EQ(classify({9100, 445}, "-", false), kKindPrinter);
  EXPECT_EQ(classify({5000, 139}, "-", false), kKindNAS);
  EXPECT_EQ(osHint({3389, 22}), kOSWindows);
}

TEST(Classify, OsHint) {
  struct Case {
    std::vector<int> open;
    std::string_view want;
  };
  const Case cases[] = {
      {{445}, kOSWindows},    {{3389}, kOSWindows},      {{139}, kOSWindows},
      {{22, 139}, kOSWindows}, {{22}, kOSLinux},          {{22, 80, 443}, kOSLinux},
      {{}, kOSNone},          {{80, 9100, 5900}, kOSNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(osHint(c.open), c.want) << c.open.size();
  }
}

TEST(Classify, LabelsHaveTheirClassPrefixes) {
  // The pages class labels by these prefixes; every label has exactly one.
  const std::string_view prefixes[] = {"프린터", "NAS", "CCTV", "PC", "모바일", "Mac",
                                       "네트워크", "공유기"};
  for (std::string_view kind : kAllKinds) {
    int n = 0;
    for (std::string_view p : prefixes) n += kind.starts_with(p);
    EXPECT_EQ(n, kind == kKindOther ? 0 : 1) << kind;
  }
}

// "신도리코 프린터" in EUC-KR, as older Korean devices send it.
const std::string kEucKr = "\xbd\xc5\xb5\xb5\xb8\xae\xc4\xda \xc7\xc1\xb8\xb0\xc5\xcd";

TEST(KindFromText, Keywords) {
  struct Case {
    std::string title;
    std::string_view want;
  };
  const Case cases[] = {
      {"Synology DiskStation - DS220+", kKindNAS},
      {"my DISKSTATION", kKindNAS},
      {"Web Camera Gateway", kKindCCTV},  // group 2 before group 3
      {"NVR Login", kKindCCTV},
      {"TP-LINK Wireless Router", kKindGateway},
      {"ipTIME N604", kKindGateway},
      {"MikroTik RouterOS", kKindGateway},
      {"HP LaserJet Pro M404", kKindPrinter},
      {"신도리코 D420", kKindPrinter},
      {"SINDOH N410", kKindPrinter},
      {"Dynasty", kKindNAS},  // plain substring, no word boundaries
      {"", ""},
      {"Welcome", ""},
      {"로그인", ""},
      {"\xd0\x9f\xd0\xa0\xd0\x98NAS", kKindNAS},  // Cyrillic before the keyword
      {"\xe2\x84\xaaYOCERA", kKindPrinter},      // Kelvin sign lower-cases to k
      {kEucKr, ""},                               // EUC-KR "신도" is not UTF-8 "신도"
      {kEucKr + " LaserJet", kKindPrinter},
      {"\xff\xfe" "CANON", kKindPrinter},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kindFromText(c.title), c.want) << c.title;
  }
}

TEST(KindFromText, LowerText) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ABC xyz 123", "abc xyz 123"},
      {"ÀÉÎÕÜ×Þ", "àéîõü×þ"},         // × has no lower case
      {"ĀĞİŁŸŽ", "āğiłÿž"},
      {"ΑΒΓ ΣΩ Ά", "αβγ σω ά"},
      {"ПРИНТЕР Ё", "принтер ё"},
      {"ＮＡＳ", "ｎａｓ"},
      {"신도 DiskStation", "신도 diskstation"},
      {kEucKr, kEucKr},                               // not UTF-8: bytes kept
      {"A\xc3" "B\x80" "C\xed\xa0\x80" "D", "a\xc3" "b\x80" "c\xed\xa0\x80" "d"},  // stray, surrogate
      {"\xc3\x81\xe2\x84", "\xc3\xa1\xe2\x84"},      // truncated sequence kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowerText(c.in), c.want) << c.in;
  }
}

TEST(IsPrinterDescr, Pattern) {
  struct Case {
    std::string descr;
    bool want;
  };
  const Case cases[] = {
      {"Canon iR-ADV C5535 /P", true},
      {"SAMSUNG SCX-4x28 Series", true},
      {"KYOCERA Document Solutions Printing System", true},
      {"kYoCeRa", true},
      {"Linux router 5.4", false},
      {"", false},
      {"HP ETHERNET MULTI-ENVIRONMENT,ROM none,JETDIRECT,JD153", false},
      {"xcanonx", true},        // plain words count inside a longer word
      {"Samsung CLP-320", true},
      {"XCLP-320", false},      // CLP only where a word begins
      {"MyiR-ADV", false},
      {"iR 2520", true},
      {"iR2520", false},        // iR needs a hyphen or a blank after it
      {"IR-ADV", true},         // the whole pattern ignores case
      {"Samsung ML-2160", true},
      {"HTML-5 box", false},
      {"_ML-1", false},         // underscore is a word character
      {"Konica Minolta bizhub C300i", true},
      {"Xerox WorkCentre 6515", true},
      {"Linux 4.9 ECOSYS", true},
      // EUC-KR bytes: read byte by byte, never a word character.
      {"\xbd\xc5\xb5\xb5\xb8\xae\xc4\xda", false},
      {"\xbd\xc5\xb5\xb5\xb8\xae\xc4\xda SINDOH N610", true},
      {"\xc7\xc1\xb8\xb0\xc5\xcdiR-ADV", true},
      {"\xc7\xc1\xb8\xb0\xc5\xcdML-2160", true},
      {"\xc7\xc1\xb8\xb0\xc5\xcd Linux", false},
      {"\xe2\x84\xaaYOCERA", false},  // the UTF-8 Kelvin sign is three bytes, not a k
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPrinterDescr(c.descr), c.want) << c.descr;
  }
}

}  // namespace
}  // namespace lanvela
