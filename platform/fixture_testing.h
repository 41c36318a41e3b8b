// The one reader of the tests' fixture files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace lanvela::platform::testing {

// The bytes of dir/name, read whole; a failed expectation and "" when the
// file cannot be read.
inline std::string readFixture(const std::string& dir, const std::string& name) {
  std::ifstream in(pathFromUtf8(dir + "/" + name), std::ios::binary);
  EXPECT_TRUE(in) << dir << "/" << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lanvela::platform::testing

namespace lanvela {
// Bytes from hex pairs (either case), for fixtures written out in a test;
// blanks and line ends between them are ignored.
[[maybe_unused]] static std::string hex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}
}  // namespace lanvela

#ifdef LANVELA_TESTDATA
namespace lanvela {
// name in the test's own fixture folder (its target's LANVELA_TESTDATA).
[[maybe_unused]] static std::string fixture(const std::string& name) {
  return platform::testing::readFixture(LANVELA_TESTDATA, name);
}
}  // namespace lanvela
#endif
