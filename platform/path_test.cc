// The cut of a name at a code point boundary, the same on every system.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/path.h"

namespace lanvela::platform {
namespace {

std::string repeat(std::string_view part, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += part;
  return s;
}

TEST(LongestFitting, CutsAtCodePointsWithinTheBudget) {
  struct {
    std::string text;
    size_t bytes;  // what fits takes
    std::string kept;
  } cases[] = {
      {"서울내과", 12, "서울내과"},      // fits whole
      {"서울내과", 11, "서울내"},        // a Hangul syllable is never split
      {"서울내과", 2, ""},
      {"a가b", 3, "a"},
      {"a가b", 4, "a가"},
      {"x😀y", 4, "x"},                  // four bytes, one code point
      {"x😀y", 5, "x😀"},
      {"\xFF\xFF\xFF", 2, "\xFF\xFF"},   // a byte that starts nothing is one
      {"", 0, ""},
      {repeat("가", 1000), 300, repeat("가", 100)},
  };
  for (const auto& c : cases) {
    int calls = 0;
    std::string_view kept = longestFitting(c.text, [&](std::string_view cut) {
      ++calls;
      return cut.size() <= c.bytes;
    });
    EXPECT_EQ(kept, c.kept) << c.text << " " << c.bytes;
    // Halving: a thousand code points take a dozen questions, not a thousand.
    EXPECT_LE(calls, 12) << c.text;
  }
}

TEST(LongestFitting, NothingFitsButTheEmptyStart) {
  EXPECT_EQ(longestFitting("병원", [](std::string_view) { return false; }), "");
}

}  // namespace
}  // namespace lanvela::platform
