// The one reader of the tests' fixture files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

#ifdef LANVELA_TESTDATA
namespace lanvela {
// name in the test's own fixture folder (its target's LANVELA_TESTDATA).
[[maybe_unused]] static std::string fixture(const std::string& name) {
  return platform::testing::readFixture(LANVELA_TESTDATA, name);
}
}  // namespace lanvela
#endif
