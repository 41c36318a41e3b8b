#include "base/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lanvela {
namespace {

std::string hex(const Sha256Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) s += {kHex[b >> 4], kHex[b & 15]};
  return s;
}

TEST(Sha256, KnownDigestsOfJoinedParts) {
  // FIPS 180-2 examples.
  EXPECT_EQ(hex(*sha256({""})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(*sha256({"abc"})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*sha256({"a", "", "bc"}), *sha256({"abc"}));
}

TEST(RandomBytes, FillsAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string buf(32, '\0');
    ASSERT_TRUE(randomBytes(buf.data(), buf.size()));
    seen.insert(buf);
  }
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_TRUE(randomBytes(nullptr, 0));
}

}  // namespace
}  // namespace lanvela
