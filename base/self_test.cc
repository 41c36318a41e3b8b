#include "base/self.h"

#include <gtest/gtest.h>

#include "base/http.h"

namespace lanvela {
namespace {

TEST(UrlTarget, HostAndPortAsTheClientReadsThem) {
  struct {
    std::string url;
    std::optional<std::pair<std::string, int>> want;
  } cases[] = {
      {"http://10.0.0.7/", {{"10.0.0.7", 80}}},
      {"https://10.0.0.7/", {{"10.0.0.7", 443}}},
      {"HTTP://Printer.Local:8080/a?b", {{"Printer.Local", 8080}}},
      {"http://127.1:5/", {{"127.0.0.1", 5}}},
      {"http://2130706433:5/", {{"127.0.0.1", 5}}},
      {"http://0x7f000001:5/", {{"127.0.0.1", 5}}},
      {"http://[0:0:0:0:0:0:0:1]:5/", {{"::1", 5}}},
      {"http://[::1%25lo]:5/", {{"::1", 5}}},
      {"http://user:pw@10.0.0.7:99/", {{"10.0.0.7", 99}}},
      {"http://127.0.0.1:8123@10.0.0.7/", {{"10.0.0.7", 80}}},
      {"10.0.0.7:8080/login", {{"10.0.0.7", 8080}}},
      {"http://b\xC3\xBC" "cher.example/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://10.0.0.7:65536/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<UrlTarget> t = urlTarget(c.url);
    ASSERT_EQ(t.has_value(), c.want.has_value()) << c.url;
    if (t) {
      EXPECT_EQ(t->host, c.want->first) << c.url;
      EXPECT_EQ(t->port, c.want->second) << c.url;
    }
  }
}

TEST(ReachesOwnListener, EveryLoopbackFormAtTheOwnPort) {
  ScopedOwnPort own(8123);
  struct {
    std::string url;
    bool want;
  } cases[] = {
      {"http://127.0.0.1:8123/quit", true},
      {"https://127.0.0.1:8123/", true},
      {"http://127.0.0.2:8123/", true},
      {"http://127.255.255.254:8123/", true},
      {"http://localhost:8123/quit", true},
      {"http://LocalHost:8123/quit", true},
      {"http://LOCALHOST.:8123/quit", true},
      {"http://printer.localhost:8123/", true},
      {"http://127.1:8123/", true},
      {"http://127.1.:8123/", true},
      {"http://127.0.0.1.:8123/", true},
      {"http://2130706433:8123/", true},
      {"http://0x7f000001:8123/", true},
      {"http://0177.0.0.1:8123/", true},
      {"http://%31%32%37.0.0.1:8123/", true},
      {"http://0.0.0.0:8123/", true},
      {"http://0:8123/", true},
      {"http://[::1]:8123/", true},
      {"http://[0:0:0:0:0:0:0:1]:8123/", true},
      {"http://[::]:8123/", true},
      {"http://[::ffff:127.0.0.1]:8123/", true},
      {"http://[::FFFF:7f00:2]:8123/", true},
      {"http://[::127.0.0.1]:8123/", true},
      {"http://[::1%25lo]:8123/", true},
      {"http://user:pw@127.0.0.1:8123/", true},
      {"127.0.0.1:8123/quit", true},
      // Hosts that cannot be told: refused.
      {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C"
       "host:8123/",
       true},
      {"http://[::1/", true},
      {"", true},
      // Elsewhere.
      {"http://127.0.0.1:8124/", false},
      {"http://127.0.0.1/", false},
      {"https://localhost/", false},
      {"http://10.0.0.1:8123/", false},
      {"http://128.0.0.1:8123/", false},
      {"http://[::ffff:10.0.0.1]:8123/", false},
      {"http://[fe80::1]:8123/", false},
      {"http://[2001:db8::1]:8123/", false},
      {"http://localhost.example:8123/", false},
      {"http://mylocalhost:8123/", false},
      {"http://1.2.3.4.5:8123/", false},
      {"http://127.0.0.1:8123@10.0.0.1/", false},
      {"http://10.0.0.1/?next=http://127.0.0.1:8123/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reachesOwnListener(c.url), c.want) << c.url;
}

TEST(ReachesOwnListener, NothingWithoutAListener) {
  ScopedOwnPort none(0);
  for (const char* url : {"http://127.0.0.1:8123/", "http://localhost:80/", "", "http://[::1/"}) {
    EXPECT_FALSE(reachesOwnListener(url)) << url;
  }
}

TEST(IsOwnListener, ConnectionAddresses) {
  ScopedOwnPort own(8123);
  struct {
    const char* ip;
    int port;
    bool want;
  } cases[] = {
      {"127.0.0.1", 8123, true},     {"127.0.0.9", 8123, true},
      {"::1", 8123, true},           {"::ffff:127.0.0.1", 8123, true},
      {"127.0.0.1", 80, false},      {"192.168.0.7", 8123, false},
      {"fe80::1", 8123, false},      {"::ffff:192.168.0.7", 8123, false},
      {"", 8123, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOwnListener(c.ip, c.port), c.want) << c.ip;
}

}  // namespace
}  // namespace lanvela
