#include "tools/speed.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "base/http.h"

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

// The three requests of a test, their answers faked by step.
TEST(SpeedTest, FiguresFromTheAnswersOfTheClient) {
  const std::string base = "http://127.0.0.1:9";
  const std::string probeUrl = base + "/__down?bytes=1000";
  const std::string downUrl = base + "/__down?bytes=25000000";
  const std::string upUrl = base + "/__up";
  auto answer = [](int64_t bytes, double seconds) {
    HttpResponse r;
    r.responded = true;
    r.status = 200;
    r.bodyBytes = bytes;
    r.seconds = seconds;
    return r;
  };
  const HttpResponse none;
  struct {
    const char* name;
    HttpResponse probe, down, up;
    Json want;
  } cases[] = {
      {"all three", answer(1000, 0.25), answer(kDownloadBytes, 2), answer(2, 4),
       {{"down_mbps", 100.0}, {"ok", true}, {"ping_ms", 250}, {"up_mbps", 20.0}}},
      {"no latency", none, answer(kDownloadBytes, 8), answer(2, 4),
       {{"down_mbps", 25.0}, {"ok", true}, {"up_mbps", 20.0}}},
      {"no upload", answer(1000, 0.25), answer(100, 0.5), none,
       {{"down_mbps", 0.0016}, {"ok", true}, {"ping_ms", 250}}},
      {"no download", answer(1000, 0.25), none, answer(2, 4),
       {{"err", "측정 실패 — 인터넷 연결(또는 방화벽)을 확인하세요."},
        {"ok", false},
        {"ping_ms", 250},
        {"up_mbps", 20.0}}},
  };
  for (const auto& c : cases) {
    std::vector<HttpRequest> asked;
    FakeHttpClient fake([&](const HttpRequest& req) {
      asked.push_back(req);
      if (req.url == probeUrl) return c.probe;
      if (req.url == downUrl) return c.down;
      return req.url == upUrl ? c.up : HttpResponse{};
    });
    ScopedHttpClient use(fake);
    EXPECT_EQ(speedTest(base), c.want) << c.name;
    ASSERT_EQ(asked.size(), 3u) << c.name;
    for (const HttpRequest& req : asked) {
      EXPECT_EQ(req.timeout, std::chrono::milliseconds(kSpeedRequestLimitMs));
      EXPECT_TRUE(req.verifyTls);
      EXPECT_TRUE(req.environmentProxy);
      EXPECT_EQ(req.maxRedirects, 0);
      EXPECT_EQ(req.connections, HttpConnections::kPooled);
      EXPECT_FALSE(req.keepBody);
      EXPECT_EQ(req.userAgent, "");
      EXPECT_FALSE(req.http11);
    }
    EXPECT_EQ(asked[0].url, probeUrl);
    EXPECT_EQ(asked[1].url, downUrl);
    EXPECT_EQ(asked[2].url, upUrl);
    EXPECT_FALSE(asked[0].post);
    EXPECT_FALSE(asked[1].post);
    ASSERT_TRUE(asked[2].post);
    EXPECT_EQ(*asked[2].post, std::string(kUploadBytes, '\0'));
    EXPECT_EQ(asked[2].headers, std::vector<std::string>{"Content-Type: application/octet-stream"});
  }
}

}  // namespace
}  // namespace lanvela
