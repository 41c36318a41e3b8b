#include "tools/speed.h"

#include <gtest/gtest.h>

namespace lanvela {
namespace {

TEST(Mbps, Figures) {
  struct Case {
    int64_t bytes;
    double seconds, want;
  } cases[] = {
      {kDownloadBytes, 2.0, 100},
      {kDownloadBytes, 8.0, 25},
      {kUploadBytes, 4.0, 20},
      {kUploadBytes, 11.0, 80.0 / 11.0},
      {100, 0.5, 0.0016},  // a short error page
      {0, 1.0, 0},
      {kDownloadBytes, 0, 0},
      {kDownloadBytes, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(mbps(c.bytes, c.seconds), c.want) << c.bytes << " in " << c.seconds;
  }
}

}  // namespace
}  // namespace lanvela
