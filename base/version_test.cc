#include "base/version.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <cstdio>

namespace lanvela {
namespace {

TEST(Version, VersionAndDateHaveTheirForms) {
  EXPECT_TRUE(RE2::FullMatch(std::string(productVersion()),
                             R"([0-9]+(\.[0-9]+)*(-[0-9]+-g[0-9a-f]+)?(-dirty)?)"))
      << productVersion();
  EXPECT_TRUE(RE2::FullMatch(std::string(buildDate()), R"([0-9]{4}-[01][0-9]-[0-3][0-9])"))
      << buildDate();
}

TEST(Version, DateIsTheDayOfTheEpochInUtc) {
  using namespace std::chrono;
  const year_month_day day{floor<days>(sys_seconds{seconds{buildEpoch()}})};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  EXPECT_EQ(buildDate(), text);
}

}  // namespace
}  // namespace lanvela
