// The IPP request and response codec, on responses of a real print server.
//
// The ipp_cups_*.bin fixtures are the bodies cupsd 2.4.2 (Debian 12
// cups-daemon 2.4.2-3+deb12u11) sent, run as `cupsd -f -c cupsd.conf -s
// cups-files.conf` in a network namespace of its own with a private /run,
// listening on 127.0.0.1:631 only, with two queues written into
// printers.conf: the default "Reception" (Info "접수실 프린터", MakeModel
// and a PPD NickName "Acme LaserPro 2040") and "Office" (Info "Office
// colour printer", no PPD). Requests: CUPS-Get-Default to / with the three
// requested attributes (get_default) and without any (get_default_all),
// Get-Printer-Attributes of ipp://127.0.0.1:631/printers/Office
// (get_printer_attributes) and of ipp://127.0.0.1:631/ipp/print, which
// cupsd answers client-error-not-found (ipp_print_not_found).
#include "identify/ipp.h"
#include "platform/fixture_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

namespace lanvela {
namespace {

namespace fs = std::filesystem;

std::string u16(std::size_t v) {
  return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string attr(uint8_t tag, std::string_view name, std::string_view value) {
  return std::string(1, static_cast<char>(tag)) + u16(name.size()) + std::string(name) +
         u16(value.size()) + std::string(value);
}

// A response: version 1.1, status, request id 7, the operation group, then
// body (groups and attributes) and the end tag.
std::string response(std::string_view body, uint16_t status = 0, char major = 1) {
  std::string m = {major, 1};
  m += u16(status) + std::string("\0\0\0\x07", 4);
  m += '\x01' + attr(0x47, "attributes-charset", "utf-8") +
       attr(0x48, "attributes-natural-language", "en");
  m += body;
  m += '\x03';
  return m;
}

std::string printerGroup(std::string_view attributes) { return '\x04' + std::string(attributes); }

std::tuple<std::string, std::string, std::string> fields(const IppInfo& i) {
  return {i.makeAndModel, i.info, i.name};
}

TEST(IppDecode, ResponsesOfAPrintServer) {
  struct {
    const char* file;
    std::string makeAndModel, info, name;
  } cases[] = {
      {"ipp_cups_get_default.bin", "Acme LaserPro 2040", "접수실 프린터", "Reception"},
      {"ipp_cups_get_default_all.bin", "Acme LaserPro 2040", "접수실 프린터", "Reception"},
      {"ipp_cups_get_printer_attributes.bin", "Local Raw Printer", "Office colour printer",
       "Office"},
      {"ipp_cups_ipp_print_not_found.bin", "", "", ""},
  };
  for (const auto& c : cases) {
    const IppInfo got = ippDecode(fixture(c.file));
    EXPECT_EQ(fields(got), std::make_tuple(c.makeAndModel, c.info, c.name)) << c.file;
    EXPECT_EQ(got.empty(), c.name.empty()) << c.file;
  }
}

// Every length is checked: no cut of a response, the large one with its
// collections and many value types included, says anything.
TEST(IppDecode, EveryCutOfAResponseIsEmpty) {
  for (const char* file : {"ipp_cups_get_default.bin", "ipp_cups_get_default_all.bin"}) {
    const std::string whole = fixture(file);
    ASSERT_FALSE(ippDecode(whole).empty()) << file;
    for (std::size_t n = 0; n < whole.size(); ++n) {
      ASSERT_TRUE(ippDecode(whole.substr(0, n)).empty()) << file << " cut at " << n;
    }
    // What follows the end tag is document data.
    EXPECT_FALSE(ippDecode(whole + "%!PS trailing data").empty()) << file;
  }
}

TEST(IppDecode, Table) {
  const std::string name = attr(0x42, "printer-name", "Front desk");
  const std::string longText(300, 'x');
  std::string manyValues;
  for (int i = 0; i < 5000; ++i) manyValues += attr(0x21, "", std::string("\0\0\0\1", 4));
  std::string someValues;
  for (int i = 0; i < 1000; ++i) someValues += attr(0x21, "", std::string("\0\0\0\1", 4));
  auto withLanguage = [](uint8_t tag, std::string_view n, std::string_view lang,
                         std::string_view text) {
    return attr(tag, n,
                u16(lang.size()) + std::string(lang) + u16(text.size()) + std::string(text));
  };
  struct {
    const char* what;
    std::string message;
    std::string makeAndModel, info, pname;
  } cases[] = {
      {"all three",
       response(printerGroup(attr(0x41, "printer-make-and-model", "Acme LP 1") +
                             attr(0x41, "printer-info", "Lobby") + name)),
       "Acme LP 1", "Lobby", "Front desk"},
      {"IPP/2.0", response(printerGroup(name), 0, 2), "", "", "Front desk"},
      {"successful-ok-ignored-or-substituted-attributes", response(printerGroup(name), 0x0001), "",
       "", "Front desk"},
      {"error status", response(printerGroup(name), 0x0406), "", "", ""},
      {"version 3", response(printerGroup(name), 0, 3), "", "", ""},
      {"version 0", response(printerGroup(name), 0, 0), "", "", ""},
      {"only the printer group counts", response(name + printerGroup("")), "", "", ""},
      {"a second printer group counts too",
       response('\x05' + attr(0x42, "printer-name", "unsupported") + printerGroup(name)), "", "",
       "Front desk"},
      {"first value of the first attribute",
       response(printerGroup(attr(0x41, "printer-info", "one") + attr(0x41, "", "two") +
                             attr(0x41, "printer-info", "three"))),
       "", "one", ""},
      {"with language",
       response(printerGroup(withLanguage(0x35, "printer-info", "ko", "접수") +
                             withLanguage(0x36, "printer-name", "en", "Desk"))),
       "", "접수", "Desk"},
      {"with language, inner length past its value",
       response(printerGroup(attr(0x35, "printer-info", u16(2) + "ko" + u16(9) + "abc"))), "", "",
       ""},
      {"with language, bytes after the text",
       response(printerGroup(attr(0x35, "printer-info", u16(2) + "ko" + u16(1) + "ab"))), "", "",
       ""},
      {"other types are no text",
       response(printerGroup(attr(0x44, "printer-make-and-model", "keyword") + name)), "", "",
       "Front desk"},
      {"trimmed, controls blanked, invalid bytes replaced",
       response(printerGroup(attr(0x41, "printer-info",
                                  "  a\tb\x01"
                                  "c\xFF  "))),
       "", "a b c\xEF\xBF\xBD", ""},
      {"cut to 255 bytes", response(printerGroup(attr(0x41, "printer-info", longText))), "",
       std::string(255, 'x'), ""},
      {"further values bounded", response(printerGroup(name + someValues)), "", "", "Front desk"},
      {"too many values", response(printerGroup(name + manyValues)), "", "", ""},
      {"value before any group", std::string("\x01\x01\0\0\0\0\0\x07", 8) + name + "\x03", "", "",
       ""},
      {"further value without an attribute", response(printerGroup(attr(0x42, "", "x") + name)), "",
       "", ""},
      {"reserved delimiter", response(printerGroup(name) + '\x00'), "", "", ""},
      {"name length past the end",
       response(printerGroup(name + "\x42\xFF\xFF"
                                    "printer-name")),
       "", "", ""},
      {"no end tag",
       response(printerGroup(name)).substr(0, response(printerGroup(name)).size() - 1), "", "", ""},
      {"header only", std::string("\x01\x01\0\0\0\0\0\x07", 8), "", "", ""},
      {"empty", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fields(ippDecode(c.message)), std::make_tuple(c.makeAndModel, c.info, c.pname))
        << c.what;
  }
}

// An attribute of a request as read back.
struct Attribute {
  int tag;
  std::string name, value;
  bool operator==(const Attribute&) const = default;
};

std::vector<Attribute> attributesOf(const std::string& m) {
  std::vector<Attribute> out;
  std::size_t i = 9;
  while (i < m.size() && m[i] != '\x03') {
    const int tag = static_cast<unsigned char>(m[i]);
    const std::size_t nl =
        (static_cast<unsigned char>(m[i + 1]) << 8) | static_cast<unsigned char>(m[i + 2]);
    std::string n = m.substr(i + 3, nl);
    const std::size_t at = i + 3 + nl;
    const std::size_t vl =
        (static_cast<unsigned char>(m[at]) << 8) | static_cast<unsigned char>(m[at + 1]);
    out.push_back({tag, n, m.substr(at + 2, vl)});
    i = at + 2 + vl;
  }
  EXPECT_EQ(i + 1, m.size());
  return out;
}

TEST(IppRequest, OperationAttributesInOrder) {
  const std::string gpa =
      ippRequest(kIppGetPrinterAttributes, 0x01020304, "ipp://10.0.0.9:631/ipp/print");
  EXPECT_EQ(gpa.substr(0, 9), std::string("\x01\x01\x00\x0B\x01\x02\x03\x04\x01", 9));
  const std::vector<Attribute> common = {{0x47, "attributes-charset", "utf-8"},
                                         {0x48, "attributes-natural-language", "en"}};
  const std::vector<Attribute> requested = {
      {0x44, "requested-attributes", "printer-make-and-model"},
      {0x44, "", "printer-info"},
      {0x44, "", "printer-name"}};
  std::vector<Attribute> want = common;
  want.push_back({0x45, "printer-uri", "ipp://10.0.0.9:631/ipp/print"});
  want.insert(want.end(), requested.begin(), requested.end());
  EXPECT_EQ(attributesOf(gpa), want);

  const std::string def = ippRequest(kIppCupsGetDefault, 2, "");
  EXPECT_EQ(def.substr(0, 9), std::string("\x01\x01\x40\x01\x00\x00\x00\x02\x01", 9));
  want = common;
  want.insert(want.end(), requested.begin(), requested.end());
  EXPECT_EQ(attributesOf(def), want);
}

}  // namespace
}  // namespace lanvela
