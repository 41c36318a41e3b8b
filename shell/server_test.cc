#include "shell/server.h"

#include <gtest/gtest.h>

namespace lanvela {
namespace {

httplib::Request withHeaders(std::initializer_list<std::pair<const char*, const char*>> h) {
  httplib::Request req;
  for (auto& [k, v] : h) req.headers.emplace(k, v);
  return req;
}

TEST(SameSiteRequest, Table) {
  struct {
    const char* name;
    httplib::Request req;
    bool want;
  } cases[] = {
      {"loopback host", withHeaders({{"Host", "127.0.0.1:8123"}}), true},
      {"localhost host", withHeaders({{"Host", "LocalHost:8123"}}), true},
      {"no host", withHeaders({}), false},
      {"host without port", withHeaders({{"Host", "127.0.0.1"}}), false},
      {"other port", withHeaders({{"Host", "127.0.0.1:8124"}}), false},
      {"rebound name", withHeaders({{"Host", "evil.example:8123"}}), false},
      {"same origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                   {"Origin", "http://127.0.0.1:8123"},
                                   {"Sec-Fetch-Site", "same-origin"}}), true},
      {"localhost origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                        {"Origin", "http://localhost:8123"}}), true},
      {"foreign origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                      {"Origin", "http://evil.example"}}), false},
      {"null origin", withHeaders({{"Host", "127.0.0.1:8123"}, {"Origin", "null"}}), false},
      {"https origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                    {"Origin", "https://127.0.0.1:8123"}}), false},
      {"cross-site", withHeaders({{"Host", "127.0.0.1:8123"},
                                  {"Sec-Fetch-Site", "cross-site"}}), false},
      {"typed address", withHeaders({{"Host", "127.0.0.1:8123"},
                                     {"Sec-Fetch-Site", "none"}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(sameSiteRequest(c.req, 8123), c.want) << c.name;
}

}  // namespace
}  // namespace lanvela
