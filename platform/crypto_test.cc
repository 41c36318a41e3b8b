#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace lanvela::platform {
namespace {

std::string hex(const std::array<uint8_t, 32>& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) s += {kHex[b >> 4], kHex[b & 15]};
  return s;
}

TEST(PlatformSha256, AMillionBytesInManyParts) {
  // FIPS 180-2: one million times 'a'.
  const std::string thousand(1000, 'a');
  std::array<uint8_t, 32> whole{}, parts{};
  ASSERT_TRUE(sha256({std::string(1000000, 'a')}, whole));
  EXPECT_EQ(hex(whole), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Ten parts of a hundred thousand, each one given as its own view.
  const std::string tenth(100000, 'a');
  ASSERT_TRUE(sha256({tenth, tenth, tenth, tenth, tenth, tenth, tenth, tenth, tenth, tenth}, parts));
  EXPECT_EQ(parts, whole);
  ASSERT_TRUE(sha256({thousand, "", "b"}, parts));
  EXPECT_NE(parts, whole);
}

TEST(PlatformRandomBytes, LargeRequestsAreFilledThroughout) {
  // A mebibyte: no zero run of 64 bytes anywhere, the last page included.
  std::string buf(1 << 20, '\0');
  ASSERT_TRUE(randomBytes(buf.data(), buf.size()));
  EXPECT_EQ(buf.find(std::string(64, '\0')), std::string::npos);
}

}  // namespace
}  // namespace lanvela::platform
