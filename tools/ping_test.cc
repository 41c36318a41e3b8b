#include "tools/ping.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "shell/reply.h"

namespace lanvela {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(LANVELA_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PingStats, CapturedOutputs) {
  struct Case {
    const char* file;
    int recv, avg, min, max;
  } cases[] = {
      // 시간<1ms counts as 1; 7 / 4 drops the remainder. The statistics
      // lines put a blank after "=" and add no time.
      {"ko_reply4.txt", 4, 1, 1, 2},
      {"ko_timeout.txt", 0, 0, 0, 0},
      {"en_timeout.txt", 0, 0, 0, 0},
      {"en_two_of_four.txt", 2, 5, 3, 8},
      {"en_ttl_expired.txt", 0, 0, 0, 0},
      {"en_unreachable.txt", 0, 0, 0, 0},
      // iputils: lower-case ttl=, fractions dropped (0, 12, 3, 1).
      {"iputils_reply4.txt", 4, 4, 0, 12},
      {"iputils_loss.txt", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PingStats s = pingStats(fixture(c.file));
    EXPECT_EQ(s.recv, c.recv) << c.file;
    EXPECT_EQ(s.avg, c.avg) << c.file;
    EXPECT_EQ(s.min, c.min) << c.file;
    EXPECT_EQ(s.max, c.max) << c.file;
  }
}

TEST(PingStats, PatternEdges) {
  constexpr int kNone = -1;
  struct Case {
    const char* text;
    int recv;
    std::vector<int> times;
    int first;  // the first match's value, kNone when it does not convert
  } cases[] = {
      {"bytes=32 time=0.5ms ttl=64", 1, {0}, 0},
      {"time=7 ms TTL=1", 1, {7}, 7},        // blanks before "ms" are allowed
      {"time= 7ms TTL=1", 1, {}, kNone},     // not after "="
      {"TTL=TTL=5 Ttl=9 tTl=", 2, {}, kNone},  // any letter case; digits needed
      {"time<1ms time=4ms", 0, {1, 4}, 1},
      {"=99999999999ms =3ms", 0, {3}, kNone},  // too large for an int
      {"", 0, {}, kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pingStats(c.text).recv, c.recv) << c.text;
    EXPECT_EQ(pingTimes(c.text), c.times) << c.text;
    EXPECT_EQ(firstPingTime(c.text).value_or(kNone), c.first) << c.text;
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

// Records the command lines it is asked to run and answers them with
// output, never starting anything.
class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::CommandResult Run(const platform::Command& cmd) override {
    std::lock_guard<std::mutex> lock(mu);
    commands.push_back(cmd);
    return result;
  }
  std::mutex mu;
  std::vector<platform::Command> commands;
  platform::CommandResult result;
};

class PingHandler : public ::testing::Test {
 protected:

  std::string get(const std::string& target) {
    httplib::Request req;
    req.method = "GET";
    req.target = target;
    httplib::Response res;
    pingHandler(req, res);
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
    return res.body;
  }

  FakeEnv fake;
  platform::ScopedEnvForTesting installed{&fake};
};

TEST_F(PingHandler, RunsFourEchoesAndReportsTheCounts) {
  fake.result.started = true;
  fake.result.output = fixture("en_two_of_four.txt");
  EXPECT_EQ(get("/pingrun?t=x&ip=192.168.0.30"),
            R"({"alive":true,"avg":5,"ip":"192.168.0.30","max":8,"min":3,"ok":true,"recv":2,"sent":4})");
  ASSERT_EQ(fake.commands.size(), 1u);
  EXPECT_EQ(fake.commands[0].program, "ping");
  EXPECT_EQ(fake.commands[0].args,
            (std::vector<std::string>{"-n", "4", "-w", "1000", "192.168.0.30"}));
  EXPECT_EQ(fake.commands[0].timeout_ms, 0);
}

TEST_F(PingHandler, StandardErrorIsPartOfTheOutput) {
  fake.result.started = true;
  fake.result.errors = "Reply from ::1: time=2ms TTL=64\r\n";
  EXPECT_EQ(get("/pingrun?ip=%3A%3A1"),
            R"({"alive":true,"avg":2,"ip":"::1","max":2,"min":2,"ok":true,"recv":1,"sent":4})");
  ASSERT_EQ(fake.commands.size(), 1u);
  EXPECT_EQ(fake.commands[0].args.back(), "::1");  // passed as given
}

TEST_F(PingHandler, CommandThatCannotStartIsNoAnswer) {
  fake.result.started = false;
  fake.result.error = "ping: No such file or directory";
  EXPECT_EQ(get("/pingrun?ip=10.0.0.7"),
            R"({"alive":false,"avg":0,"ip":"10.0.0.7","max":0,"min":0,"ok":true,"recv":0,"sent":4})");
}

TEST_F(PingHandler, InvalidAddressesRunNothing) {
  const char* targets[] = {
      "/pingrun", "/pingrun?ip=", "/pingrun?ip=192.168.0.010",
      "/pingrun?ip=192.168.0.256", "/pingrun?ip=%20192.168.0.1",
      "/pingrun?ip=192.168.0.1+", "/pingrun?ip=fe80::1%25eth0",
      "/pingrun?ip=-c", "/pingrun?ip=1.2.3.4%3Bls",
  };
  for (const char* target : targets) {
    EXPECT_EQ(get(target), R"({"err":"잘못된 IP","ok":false})") << target;
  }
  EXPECT_TRUE(fake.commands.empty());
}

}  // namespace
}  // namespace lanvela
