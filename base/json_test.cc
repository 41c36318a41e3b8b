#include "base/json.h"

#include <gtest/gtest.h>

namespace lanvela {
namespace {

TEST(JsonWriter, MapsSortKeysRecordsKeepTheirOrder) {
  EXPECT_EQ(encodeJSON(jsonMap({{"token", "x"}, {"ok", true}, {"err", nullptr}})),
            R"({"err":null,"ok":true,"token":"x"})");
  // Byte order: upper case before lower case, "ab" before "b".
  EXPECT_EQ(encodeJSON(jsonMap({{"b", 1}, {"ab", 2}, {"Z", 3}, {"ping_ms", 4}, {"pc", 5}})),
            R"({"Z":3,"ab":2,"b":1,"pc":5,"ping_ms":4})");
  Json record = Json::object();
  record["ip"] = "192.168.0.9";
  record["hostname"] = "-";
  record["mac"] = "00-11-22-33-44-55";
  EXPECT_EQ(encodeJSON(record),
            R"({"ip":"192.168.0.9","hostname":"-","mac":"00-11-22-33-44-55"})");
  // A record inside a map keeps its order; the map around it is sorted.
  EXPECT_EQ(encodeJSON(jsonMap({{"rows", Json::array({record})}, {"ok", true}})),
            R"({"ok":true,"rows":[{"ip":"192.168.0.9","hostname":"-","mac":"00-11-22-33-44-55"}]})");
}

TEST(JsonWriter, EscapesForHtmlAndControls) {
  struct {
    std::string in, out;
  } cases[] = {
      {"<script>&</script>", R"("\u003cscript\u003e\u0026\u003c/script\u003e")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nend\ttab\r", R"("line\nend\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f", R"("\u001f")"},
      {"sep\xe2\x80\xa8par\xe2\x80\xa9", R"("sep\u2028par\u2029")"},
      {"한글 ✓", "\"한글 ✓\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSON(c.in), c.out) << c.in;
  // Keys are escaped the same way.
  EXPECT_EQ(encodeJSON(jsonMap({{"<k>", 1}})), R"({"\u003ck\u003e":1})");
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xef\xbf\xbd";
  struct {
    std::string in, out;
  } cases[] = {
      {"a\xff" "b", "\"a" + fffd + "b\""},
      {"\xc3", "\"" + fffd + "\""},                  // cut short at the end
      {"\xe2\x80" "c", "\"" + fffd + "c\""},          // cut short before ASCII
      {"\xed\xa0\x80", "\"" + fffd + fffd + fffd + "\""},  // a surrogate
      {"ok\xc3\xa9", "\"ok\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeJSON(c.in), c.out);
  EXPECT_EQ(encodeJSON(jsonMap({{"k\xff", "v"}})), "{\"k" + fffd + "\":\"v\"}");
}

TEST(JsonWriter, EmptyListsAreNull) {
  EXPECT_EQ(encodeJSON(listOrNull(std::vector<int>{})), "null");
  EXPECT_EQ(encodeJSON(listOrNull(std::vector<int>{80, 443})), "[80,443]");
  EXPECT_EQ(encodeJSON(jsonMap({{"rows", listOrNull(std::vector<std::string>{})}})),
            R"({"rows":null})");
}

}  // namespace
}  // namespace lanvela
