// The responder tests bind UDP port 137 on 127.0.0.x: they run inside the
// namespace of scripts/netns-run.sh (as root).
#include "identify/netbios.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/loopback_testing_posix.h"

namespace lanvela {
namespace {

using platform::CommandResult;
using platform::Env;
using platform::EnvWrapper;
using platform::env;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(LANVELA_TESTDATA) + "/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ParseNbtstat, WindowsOutputInEnglishAndKorean) {
  const struct {
    const char* file;
    std::string name;
  } cases[] = {
      {"nbtstat_en.txt", "DESKTOP-7QK2M1"},
      {"nbtstat_ko.txt", "RECEPTION-PC"},
      // "원무과-PC" in CP949, as the Korean console prints it.
      {"nbtstat_ko_hangul_name.txt", "\xbf\xf8\xb9\xab\xb0\xfa-PC"},
      {"nbtstat_host_not_found_en.txt", ""},
      {"nbtstat_host_not_found_ko.txt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseNbtstat(fixture(c.file)), c.name) << c.file;
  }
}

TEST(ParseNbtstat, NameTableLines) {
  const struct {
    const char* what;
    std::string output;
    std::string name;
  } cases[] = {
      {"filler blanks", "    NAS-01         <00>  UNIQUE      Registered\r\n",
       "NAS-01"},
      {"inner blank", "    FRONT DESK     <00>  UNIQUE      Registered\r\n",
       "FRONT DESK"},
      {"workgroup first",
       "    WORKGROUP      <00>  UNIQUE      Registered\r\n"
       "    PC-2           <00>  UNIQUE      Registered\r\n",
       ""},
      {"workgroup in lower case",
       "    workgroup      <00>  UNIQUE      Registered\r\n"
       "    PC-2           <00>  UNIQUE      Registered\r\n",
       ""},
      {"workgroup in mixed case", "    WorkGroup      <00>  UNIQUE\r\n", ""},
      {"workgroup as a group before the machine",
       "    WORKGROUP      <00>  GROUP       Registered\r\n"
       "    PC-3           <00>  UNIQUE      Registered\r\n",
       "PC-3"},
      {"a name that only begins with workgroup",
       "    WORKGROUP2     <00>  UNIQUE      Registered\r\n", "WORKGROUP2"},
      {"group lines only",
       "    OFFICE         <00>  GROUP       Registered\r\n"
       "    OFFICE         <1E>  GROUP       Registered\r\n",
       ""},
      {"unique under another suffix only",
       "    PC-4           <20>  UNIQUE      Registered\r\n", ""},
      {"the first of two", "    PC-A <00>  UNIQUE\r\n    PC-B <00>  UNIQUE\r\n",
       "PC-A"},
      {"line feeds only", "\n    PC-5           <00>  UNIQUE      Registered\n",
       "PC-5"},
      {"tabs", "\tPC-6\t<00>\tUNIQUE\r\n", "PC-6"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseNbtstat(c.output), c.name) << c.what;
  }
}

// Answers Run itself with a fixed result and records the command.
class FakeRun : public EnvWrapper {
 public:
  explicit FakeRun(CommandResult result)
      : EnvWrapper(Env::Default()), result_(std::move(result)) {}
  CommandResult Run(const platform::Command& cmd) override {
    seen = cmd;
    return result_;
  }
  platform::Command seen;

 private:
  CommandResult result_;
};

TEST(NetbiosName, OnlyACommandThatEndedWellCounts) {
  const std::string output = fixture("nbtstat_en.txt");
  CommandResult ok{true, false, 0, output, "", ""};
  CommandResult failed{true, false, 1, output, "", ""};
  CommandResult killed{true, true, -1, output, "", ""};
  CommandResult missing{false, false, -1, "", "", "No such file"};
  const struct {
    const char* what;
    CommandResult result;
    std::string name;
  } cases[] = {
      {"exit status 0", ok, "DESKTOP-7QK2M1"},
      {"non-zero exit status", failed, ""},
      {"killed by the limit", killed, ""},
      {"not started", missing, ""},
  };
  for (const auto& c : cases) {
    FakeRun fake(c.result);
    {
      platform::ScopedEnvForTesting installed(&fake);
      EXPECT_EQ(netbiosName("192.168.0.21"), c.name) << c.what;
    }
    EXPECT_EQ(fake.seen.program, "nbtstat");
    EXPECT_EQ(fake.seen.args, (std::vector<std::string>{"-A", "192.168.0.21"}));
    EXPECT_EQ(fake.seen.timeout_ms, 3000);
  }
}

// Converts from the console's code page as a Korean Windows would, for the
// one name of the fixture.
class KoreanConsole : public FakeRun {
 public:
  using FakeRun::FakeRun;
  std::string ConsoleText(const std::string& bytes) override {
    converted.push_back(bytes);
    return bytes == "\xbf\xf8\xb9\xab\xb0\xfa-PC" ? "원무과-PC" : "?";
  }
  std::vector<std::string> converted;
};

TEST(NetbiosName, TheNameIsConvertedFromTheConsoleCodePage) {
  KoreanConsole fake(CommandResult{true, false, 0, fixture("nbtstat_ko_hangul_name.txt"), "", ""});
  {
    platform::ScopedEnvForTesting installed(&fake);
    EXPECT_EQ(netbiosName("192.168.0.36"), "원무과-PC");
  }
  // The name alone: the rest of the table is never converted or kept.
  EXPECT_EQ(fake.converted, std::vector<std::string>{"\xbf\xf8\xb9\xab\xb0\xfa-PC"});
}

// --- against a NetBIOS name service on loopback ---

uint16_t be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

std::string nameEntry(std::string name, char suffix, uint16_t flags) {
  name.resize(15, ' ');
  return name + suffix + static_cast<char>(flags >> 8) +
         static_cast<char>(flags & 0xFF);
}

// A node-status reply in the manner of a Windows host: the question name
// echoed, a group name before the machine name.
std::string nodeStatusReply(uint16_t id, const std::string& question) {
  std::string names =
      nameEntry(std::string("\x01\x02__MSBROWSE__\x02", 15), '\x01', 0x8400) +
      nameEntry("WORKGROUP", '\x00', 0x8400) +
      nameEntry("LANVELA-PC", '\x00', 0x0400) +
      nameEntry("LANVELA-PC", '\x20', 0x0400);
  std::string rdata = std::string(1, '\x04') + names +
                      std::string("\x52\x54\x00\x12\x34\x56", 6) +
                      std::string(40, '\0');
  std::string out;
  out += static_cast<char>(id >> 8);
  out += static_cast<char>(id & 0xFF);
  out += std::string("\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 10);
  out += question.substr(12, 34);                      // the name
  out += std::string("\x00\x21\x00\x01\x00\x00\x00\x00", 8);  // NBSTAT IN, TTL 0
  out += static_cast<char>(rdata.size() >> 8);
  out += static_cast<char>(rdata.size() & 0xFF);
  return out + rdata;
}

// A UDP socket on ip:137 that answers each request with the datagrams of
// its script, each after its pause, until it is destroyed.
class NameService {
 public:
  enum class Mode { kAnswer, kWrongId, kSilent };
  enum class Send { kAnswer, kWrongId, kGarbage };
  struct Step {
    int pauseMs;
    Send send;
  };

  NameService(const char* ip, Mode mode)
      : NameService(ip, mode == Mode::kAnswer    ? std::vector<Step>{{0, Send::kAnswer}}
                        : mode == Mode::kWrongId ? std::vector<Step>{{0, Send::kWrongId}}
                                                 : std::vector<Step>{}) {}

  NameService(const char* ip, std::vector<Step> script) : script_(std::move(script)) {
    fd_ = platform::testing::bindUdp(ip, 137, &error_);
    if (fd_ < 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~NameService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  // Empty when bound; binding port 137 needs root.
  const std::string& error() const { return error_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[2048];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n <= 0) continue;
      std::string request(buf, static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(request);
      }
      if (request.size() < 50) continue;
      for (const Step& step : script_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
        uint16_t id = be16(request, 0);
        if (step.send == Send::kWrongId) id = static_cast<uint16_t>(id ^ 0x0101);
        const std::string reply = step.send == Send::kGarbage
                                      ? std::string("\x00\x01garbage")
                                      : nodeStatusReply(id, request);
        ::sendto(fd_, reply.data(), reply.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), fromLen);
      }
    }
  }

  std::vector<Step> script_;
  int fd_ = -1;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

TEST(NbtstatOnLoopback, NodeStatusReplyGivesTheMachineName) {
  NameService service("127.0.0.31", NameService::Mode::kAnswer);
  ASSERT_EQ(service.error(), "");

  CommandResult r = env().Run({"nbtstat", {"-A", "127.0.0.31"}, 3000});
  ASSERT_TRUE(r.ok()) << r.exit_code << " " << r.output;
  EXPECT_NE(r.output.find("    LANVELA-PC     <00>  UNIQUE      Registered\r\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("    MAC Address = 52-54-00-12-34-56\r\n"),
            std::string::npos);
  EXPECT_EQ(parseNbtstat(r.output), "LANVELA-PC");
  EXPECT_EQ(netbiosName("127.0.0.31"), "LANVELA-PC");

  // One wildcard NBSTAT question per command.
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& q = requests[0];
  ASSERT_EQ(q.size(), 50u);
  EXPECT_EQ(be16(q, 4), 1);  // one question
  EXPECT_EQ(q.substr(12, 3), "\x20" "CK");
  EXPECT_EQ(q.substr(15, 31), std::string(30, 'A') + '\0');
  EXPECT_EQ(be16(q, 46), 0x0021);
  EXPECT_EQ(be16(q, 48), 0x0001);
}

TEST(NbtstatOnLoopback, ReplyWithAnotherIdIsIgnored) {
  NameService service("127.0.0.32", NameService::Mode::kWrongId);
  ASSERT_EQ(service.error(), "");
  CommandResult r = env().Run({"nbtstat", {"-A", "127.0.0.32"}, 3000});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "    Host not found.\r\n");
  EXPECT_EQ(netbiosName("127.0.0.32"), "");
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST(NbtstatOnLoopback, NoServiceFailsTheCommand) {
  // Nothing bound: the port-unreachable answer ends the wait early.
  CommandResult r = env().Run({"nbtstat", {"-A", "127.0.0.33"}, 3000});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(netbiosName("127.0.0.33"), "");
}

TEST(NbtstatOnLoopback, SilentServiceFailsTheCommandAtTheLimit) {
  NameService service("127.0.0.34", NameService::Mode::kSilent);
  ASSERT_EQ(service.error(), "");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(netbiosName("127.0.0.34"), "");
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(service.requests().size(), 1u);  // no second try
}

TEST(NbtstatOnLoopback, AReplyAfterOtherDatagramsWithinTheLimitCounts) {
  using Send = NameService::Send;
  const struct {
    const char* what;
    const char* ip;
    std::vector<NameService::Step> script;
    std::string name;
  } cases[] = {
      {"another id, then the reply", "127.0.0.35",
       {{0, Send::kWrongId}, {300, Send::kAnswer}}, "LANVELA-PC"},
      {"garbage, another id, then the reply", "127.0.0.36",
       {{0, Send::kGarbage}, {200, Send::kWrongId}, {200, Send::kGarbage},
        {200, Send::kAnswer}},
       "LANVELA-PC"},
      // Skipped datagrams do not extend the 3 seconds.
      {"garbage until past the limit, then the reply", "127.0.0.37",
       {{0, Send::kGarbage}, {900, Send::kGarbage}, {900, Send::kWrongId},
        {900, Send::kGarbage}, {900, Send::kAnswer}},
       ""},
  };
  for (const auto& c : cases) {
    NameService service(c.ip, c.script);
    ASSERT_EQ(service.error(), "");
    EXPECT_EQ(netbiosName(c.ip), c.name) << c.what;
    EXPECT_EQ(service.requests().size(), 1u) << c.what;
  }
}

}  // namespace
}  // namespace lanvela
