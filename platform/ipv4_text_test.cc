#include "platform/ipv4_text.h"

#include <gtest/gtest.h>

#include <string>

namespace lanvela::platform {
namespace {

using Octets = std::array<uint8_t, 4>;

TEST(DottedIPv4, FourDecimalPartsOfAtMost255) {
  const struct {
    std::string text;
    std::optional<Octets> strict, lenient;
  } cases[] = {
      {"192.168.0.7", Octets{192, 168, 0, 7}, Octets{192, 168, 0, 7}},
      {"0.0.0.0", Octets{0, 0, 0, 0}, Octets{0, 0, 0, 0}},
      {"255.255.255.255", Octets{255, 255, 255, 255}, Octets{255, 255, 255, 255}},
      // Leading zeros: refused as inet_pton refuses them, or read as decimal.
      {"192.168.00.7", std::nullopt, Octets{192, 168, 0, 7}},
      {"010.1.1.1", std::nullopt, Octets{10, 1, 1, 1}},
      {"10.77.0.0002", std::nullopt, std::nullopt},
      {"1922.168.0.7", std::nullopt, std::nullopt},
      {"192.168.0.256", std::nullopt, std::nullopt},
      {"192.168.0", std::nullopt, std::nullopt},
      {"192.168.0.7.1", std::nullopt, std::nullopt},
      {"192.168.0.", std::nullopt, std::nullopt},
      {".192.168.0.7", std::nullopt, std::nullopt},
      {"10..0.2", std::nullopt, std::nullopt},
      {" 192.168.0.7", std::nullopt, std::nullopt},
      {"192.168.0.7 ", std::nullopt, std::nullopt},
      {"10.77.0.-1", std::nullopt, std::nullopt},
      {"+1.2.3.4", std::nullopt, std::nullopt},
      {"0x7f.0.0.1", std::nullopt, std::nullopt},
      {"a.b.c.d", std::nullopt, std::nullopt},
      {"::1", std::nullopt, std::nullopt},
      {"nas.local", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {std::string("1.2.3.4\0", 8), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDottedIPv4(c.text), c.strict) << c.text;
    EXPECT_EQ(parseDottedIPv4(c.text, LeadingZeros::kAllowed), c.lenient) << c.text;
  }
}

}  // namespace
}  // namespace lanvela::platform
