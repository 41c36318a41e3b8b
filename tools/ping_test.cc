#include "tools/ping.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"

namespace lanvela {
namespace {

TEST(PingStats, CountsAndTimes) {
  struct Case {
    int replies;
    std::vector<int> times;
    int recv, avg, min, max;
  } cases[] = {
      // 7 / 4 drops the remainder.
      {4, {1, 2, 2, 2}, 4, 1, 1, 2},
      {2, {3, 8}, 2, 5, 3, 8},
      {0, {}, 0, 0, 0, 0},
      // Replies and times are counted apart.
      {1, {}, 1, 0, 0, 0},
      {0, {1, 4}, 0, 2, 1, 4},
      {4, {0, 12, 3, 1}, 4, 4, 0, 12},
      {2, {2147483647, 2147483647}, 2, 2147483647, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    PingStats s = pingStats({c.replies, c.times});
    EXPECT_EQ(s.recv, c.recv) << c.replies;
    EXPECT_EQ(s.avg, c.avg) << c.replies;
    EXPECT_EQ(s.min, c.min) << c.replies;
    EXPECT_EQ(s.max, c.max) << c.replies;
  }
}

TEST(ValidIP, Table) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"192.168.0.10", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"127.0.0.1", true},
      {"192.168.0.010", false},  // leading zero
      {"192.168.0.00", false},
      {"192.168.0.256", false},
      {"192.168.0", false},
      {"192.168.0.1.5", false},
      {"192.168..1", false},
      {"192.168.0.1.", false},
      {" 192.168.0.1", false},  // nothing is trimmed
      {"192.168.0.1 ", false},
      {"192.168.0.1\n", false},
      {"", false},
      {"-f", false},
      {"-192.168.0.1", false},
      {"+1.2.3.4", false},
      {"1.2.3.4/24", false},
      {"localhost", false},
      {"0x7f.0.0.1", false},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"2001:DB8:0:0:8:800:200C:417A", true},
      {"2001:db8::8:800:200c:417a", true},
      {"::ffff:192.168.0.1", true},
      {"64:ff9b::1.2.3.4", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1::3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7::", true},
      {"fe80::1%eth0", false},  // zone index
      {"fe80::1%12", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7", false},
      {"1::2::3", false},
      {":1::2", false},
      {"1::2:", false},
      {"12345::1", false},
      {"::ffff:1.2.3.04", false},
      {"1.2.3.4::", false},
      {"g::1", false},
      {"[::1]", false},
      {" ::1", false},
      {"1:2:3:4:5:6:7:8::", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validIP(c.text), c.valid) << '"' << c.text << '"';
  }
}

// Records the pings it is asked for and answers them, sending nothing.
class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::PingResult Ping(const std::string& ip, int count) override {
    std::lock_guard<std::mutex> lock(mu);
    pings.push_back(ip + " " + std::to_string(count));
    return result;
  }
  std::mutex mu;
  std::vector<std::string> pings;
  platform::PingResult result;
};

class PingTest : public ::testing::Test {
 protected:
  // The reply's text as "/pingrun" writes it.
  static std::string get(const std::string& ip) { return encodeJSON(pingTest(ip)); }

  FakeEnv fake;
  platform::ScopedEnvForTesting installed{&fake};
};

TEST_F(PingTest, FourEchoesAndTheirCounts) {
  fake.result = {2, {3, 8}};
  EXPECT_EQ(get("192.168.0.30"),
            R"({"alive":true,"avg":5,"ip":"192.168.0.30","max":8,"min":3,"ok":true,"recv":2,"sent":4})");
  EXPECT_EQ(fake.pings, std::vector<std::string>{"192.168.0.30 4"});
}

TEST_F(PingTest, AnIPv6AddressAsGiven) {
  fake.result = {1, {2}};
  EXPECT_EQ(get("::1"),
            R"({"alive":true,"avg":2,"ip":"::1","max":2,"min":2,"ok":true,"recv":1,"sent":4})");
  EXPECT_EQ(fake.pings, std::vector<std::string>{"::1 4"});
}

TEST_F(PingTest, NothingBackIsNoAnswer) {
  EXPECT_EQ(get("10.0.0.7"),
            R"({"alive":false,"avg":0,"ip":"10.0.0.7","max":0,"min":0,"ok":true,"recv":0,"sent":4})");
}

TEST_F(PingTest, InvalidAddressesRunNothing) {
  const char* addresses[] = {
      "", "192.168.0.010", "192.168.0.256", " 192.168.0.1", "192.168.0.1 ",
      "fe80::1%eth0", "-c", "1.2.3.4;ls",
  };
  for (const char* ip : addresses) {
    EXPECT_EQ(get(ip), R"({"err":"잘못된 IP","ok":false})") << '"' << ip << '"';
  }
  EXPECT_TRUE(fake.pings.empty());
}

}  // namespace
}  // namespace lanvela
