#include "survey/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/settings.h"
#include "platform/env.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::CommandResult;
using platform::InterfaceAddress;

// The route probe and the echo service are on the loopback, whatever the
// environment of the run says.
class LoopbackSettings : public platform::EnvWrapper {
 public:
  LoopbackSettings() : EnvWrapper(platform::Env::Default()) {}
  std::optional<std::string> GetEnv(const std::string& name) override {
    if (name == "LANVELA_ROUTE_PROBE") return "127.0.0.1";
    if (name == "LANVELA_PUBLIC_IP_URL") return "http://127.0.0.1:9/";
    return EnvWrapper::GetEnv(name);
  }
};

const bool kLoopbackOnly = [] {
  static LoopbackSettings loopback;
  platform::ScopedEnvForTesting installed(&loopback);
  loadSettings();
  return true;
}();

std::string fixture(const std::string& name) {
  fs::path path = fs::path(LANVELA_TESTDATA) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- parsers ----

TEST(ParseGateway, EnglishWindowsSkipsTheOnLinkDefaultRoute) {
  std::string text = fixture("route_print_en.txt");
  ASSERT_NE(text.find("0.0.0.0         On-link"), std::string::npos);
  // The persistent route to 192.168.0.254 comes later and loses.
  EXPECT_EQ(parseGateway(text), "192.168.0.1");
}

TEST(ParseGateway, KoreanWindowsInCp949) {
  std::string text = fixture("route_print_ko.txt");
  // "연결됨" (On-link) as CP949 bytes, not as UTF-8.
  ASSERT_NE(text.find("\xbf\xac\xb0\xe1\xb5\xca"), std::string::npos);
  EXPECT_EQ(parseGateway(text), "192.168.10.1");
}

TEST(ParseGateway, Cases) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "-"},
      {"Active Routes:\r\n  None\r\n", "-"},
      {"          0.0.0.0          0.0.0.0         On-link          10.8.0.6    257\r\n",
       "-"},
      {"\t0.0.0.0\t0.0.0.0\t10.0.0.1\t10.0.0.5\t1\n", "10.0.0.1"},
      // The gateway column must be followed by white space.
      {"  0.0.0.0  0.0.0.0  10.0.0.1", "-"},
      // Only at the start of a line (after blanks).
      {"x 0.0.0.0  0.0.0.0  10.0.0.1  10.0.0.5 1\r\n", "-"},
      {"  10.0.0.0  0.0.0.0  10.0.0.1  10.0.0.5 1\r\n", "-"},
      {"  0.0.0.0  0.0.0.0  10.0.0.1  10.0.0.5 1\r\n"
       "  0.0.0.0  0.0.0.0  10.0.0.2  10.0.0.5 1\r\n",
       "10.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseGateway(c.text), c.want) << c.text;
}

TEST(ParseArpTable, EnglishWindowsSeveralInterfaces) {
  std::string text = fixture("arp_a_en.txt");
  // 192.168.0.23 is listed under two interfaces: the later one wins.
  EXPECT_EQ(parseArpTable(text, "192.168.0"),
            (ArpTable{{"192.168.0.1", "00-1A-2B-3C-4D-5E"},
                      {"192.168.0.23", "0A-00-27-00-00-07"},
                      {"192.168.0.40", "AC-DE-48-00-11-22"},
                      {"192.168.0.77", "00-11-32-AA-BB-CC"}}));
  EXPECT_EQ(parseArpTable(text, "10.8.0"),
            (ArpTable{{"10.8.0.1", "00-FF-6A-AA-BB-CC"}}));
  EXPECT_EQ(parseArpTable(text, "224.0.0"), ArpTable{});
  EXPECT_EQ(parseArpTable(text, "172.16.0"), ArpTable{});
}

TEST(ParseArpTable, KoreanWindowsInCp949) {
  std::string text = fixture("arp_a_ko.txt");
  // "동적" (dynamic) as CP949 bytes.
  ASSERT_NE(text.find("\xb5\xbf\xc0\xfb"), std::string::npos);
  EXPECT_EQ(parseArpTable(text, "192.168.10"),
            (ArpTable{{"192.168.10.1", "88-36-6C-01-02-03"},
                      {"192.168.10.31", "00-80-92-AB-CD-EF"},
                      {"192.168.10.200", "00-11-32-AA-BB-CC"}}));
  EXPECT_EQ(parseArpTable(text, "10.8.0"),
            (ArpTable{{"10.8.0.1", "00-FF-6A-AA-BB-CC"}}));
}

TEST(ParseArpTable, NormalisesAndFilters) {
  EXPECT_EQ(parseArpTable("  192.168.0.7   aa:bb:cc:dd:ee:0f   dynamic\n", "192.168.0"),
            (ArpTable{{"192.168.0.7", "AA-BB-CC-DD-EE-0F"}}));
  EXPECT_EQ(parseArpTable("192.168.0.8 aa-BB:cc-DD:ee-0F\r\n", "192.168.0"),
            (ArpTable{{"192.168.0.8", "AA-BB-CC-DD-EE-0F"}}));

  const char* dropped =
      "  192.168.0.255   ff-ff-ff-ff-ff-ff  static\r\n"
      "  192.168.0.254   FF:FF:FF:FF:FF:FF  static\r\n"
      "  192.168.0.22    01-00-5e-00-00-16  static\r\n"
      "  192.168.0.21    01-00-5E-7F-FF-FA  static\r\n"
      "  192.168.0.20    33-33-00-00-00-01  static\r\n"
      "  192.168.0.19    33:33:ff:00:00:01  static\r\n";
  EXPECT_EQ(parseArpTable(dropped, "192.168.0"), ArpTable{});

  const char* bases =
      "  10.0.0.200      00-11-22-33-44-55  dynamic\r\n"
      "  10.0.10.200     00-11-22-33-44-56  dynamic\r\n"
      "  110.0.0.5       00-11-22-33-44-57  dynamic\r\n"
      "  10.0.0.9        00-11-22-33-44     dynamic\r\n"
      "Interface: 10.0.0.3 --- 0x4\r\n";
  EXPECT_EQ(parseArpTable(bases, "10.0.0"),
            (ArpTable{{"10.0.0.200", "00-11-22-33-44-55"}}));
  EXPECT_EQ(parseArpTable("", "10.0.0"), ArpTable{});
}

TEST(ParseOSCaption, TrimsOnly) {
  EXPECT_EQ(parseOSCaption(fixture("ver_en.txt")),
            "Microsoft Windows [Version 10.0.19045.3570]");
  EXPECT_EQ(parseOSCaption(fixture("ver_ko.txt")),
            "Microsoft Windows [Version 10.0.22631.4169]");
  // Older Korean releases print "버전": its CP949 bytes stay as they are.
  EXPECT_EQ(parseOSCaption(fixture("ver_ko_old.txt")),
            "Microsoft Windows [\xb9\xf6\xc0\xfc 10.0.19045.4291]");
  EXPECT_EQ(parseOSCaption(" \t\r\n\f\v"), "");
}


TEST(NormNet, Cases) {
  struct Case {
    const char* range;
    const char* want;
  } cases[] = {
      {"192.168.10", "192.168.10"},
      {"192.168.10.0", "192.168.10"},
      {"  192.168.10  ", "192.168.10"},
      {"\t192.168.10.0\r\n", "192.168.10"},
      {"255.255.255", "255.255.255"},
      {"0.0.0", "0.0.0"},
      {"10.0.100.0", "10.0.100"},
      // Leading zeros: no address of such a base would parse.
      {"010.001.002", ""},
      {"127.000.000", ""},
      {"127.0.00", ""},
      {"00.1.2", ""},
      {"1.2.03.0", ""},
      {"192.168.10.5", ""},
      {"192.168.10.00", ""},
      {"192.168", ""},
      {"256.1.1", ""},
      {"1.1.256", ""},
      {"1.1.1.1.0", ""},
      {"1234.1.1", ""},
      {"192.168.10.", ""},
      {"192.168.a", ""},
      {"192 168 10", ""},
      {"192.168.10\n5", ""},
      {"١٩٢.١٦٨.١٠", ""},  // digits other than ASCII
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normNet(c.range), c.want) << c.range;
}

// ---- ifaceInfoFrom ----

std::vector<uint8_t> v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return {a, b, c, d};
}

std::vector<uint8_t> mapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}

TEST(IfaceInfoFrom, FirstMaskedIPv4EntryDecides) {
  std::vector<uint8_t> v6(16, 0);
  v6[0] = 0x20, v6[1] = 0x01, v6[2] = 0x0d, v6[3] = 0xb8;
  v6[12] = 192, v6[13] = 168, v6[14] = 0, v6[15] = 10;  // ends like the target
  std::vector<uint8_t> v6mask(16, 0);
  std::fill(v6mask.begin(), v6mask.begin() + 8, 0xff);

  std::vector<InterfaceAddress> list = {
      {"Loopback Pseudo-Interface 1", v4(127, 0, 0, 1), v4(255, 0, 0, 0)},
      {"Wi-Fi", v6, v6mask},
      {"vEthernet", v4(192, 168, 0, 10), {}},
      {"이더넷", v4(192, 168, 0, 10), v4(255, 255, 255, 0)},
      {"이더넷 2", v4(192, 168, 0, 10), v4(255, 255, 0, 0)},
      {"odd", v4(10, 1, 1, 1), v4(255, 255, 0, 255)},
      {"host", v4(10, 2, 2, 2), v4(255, 255, 255, 255)},
      {"zero", v4(10, 3, 3, 3), v4(0, 0, 0, 0)},
      {"tun", mapped(10, 4, 4, 4), v4(255, 255, 254, 0)},
  };
  struct Case {
    IPv4 addr;
    const char* adapter;
    int64_t prefix;
  } cases[] = {
      {{192, 168, 0, 10}, "이더넷", 24},
      {{127, 0, 0, 1}, "Loopback Pseudo-Interface 1", 8},
      {{10, 1, 1, 1}, "odd", 0},
      {{10, 2, 2, 2}, "host", 32},
      {{10, 3, 3, 3}, "zero", 0},
      {{10, 4, 4, 4}, "tun", 23},
      {{192, 168, 0, 11}, "-", 24},
  };
  for (const Case& c : cases) {
    IfaceInfo info = ifaceInfoFrom(list, c.addr);
    EXPECT_EQ(info.Adapter, c.adapter) << dotted(c.addr);
    EXPECT_EQ(info.Prefix, c.prefix) << dotted(c.addr);
  }
  IfaceInfo none = ifaceInfoFrom({}, IPv4{192, 168, 0, 10});
  EXPECT_EQ(none.Adapter, "-");
  EXPECT_EQ(none.Prefix, 24);
}

// ---- runners, through a faked platform ----

class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}

  CommandResult Run(const Command& cmd) override {
    std::string line = cmd.program;
    for (const auto& a : cmd.args) line += " " + a;
    if (cmd.timeout_ms != 0) line += " (limited)";
    runs.push_back(line);
    auto it = answers.find(line);
    if (it != answers.end()) return it->second;
    return CommandResult{};  // not started
  }
  std::vector<InterfaceAddress> Interfaces() override {
    ++interfaceCalls;
    return interfaces;
  }
  std::vector<uint8_t> UdpLocalAddress(const std::string& ip,
                                       int port) override {
    probes.push_back(ip + ":" + std::to_string(port));
    return local;
  }
  std::string HostName() override { return "PC-01"; }
  std::tm LocalTime() override {
    std::tm t{};
    t.tm_year = 2025 - 1900, t.tm_mon = 2, t.tm_mday = 4;
    t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    return t;
  }
  std::optional<std::string> GetEnv(const std::string& name) override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }

  static CommandResult ok(std::string output) {
    CommandResult r;
    r.started = true;
    r.exit_code = 0;
    r.output = std::move(output);
    return r;
  }

  std::map<std::string, CommandResult> answers;
  std::vector<std::string> runs;
  std::vector<InterfaceAddress> interfaces;
  std::vector<uint8_t> local;
  std::vector<std::string> probes;
  int interfaceCalls = 0;
  std::map<std::string, std::string> vars;
};

class Runners : public ::testing::Test {
 protected:

  void answerAll() {
    fake.answers["cmd /d /c ver"] = FakeEnv::ok(fixture("ver_ko.txt"));
    fake.answers["route print -4"] = FakeEnv::ok(fixture("route_print_ko.txt"));
    fake.answers["arp -a"] = FakeEnv::ok(fixture("arp_a_ko.txt"));
    fake.interfaces = {
        {"이더넷", v4(192, 168, 10, 23), v4(255, 255, 255, 0)},
    };
    fake.vars = {{"USERDOMAIN", "OFFICE"}, {"USERNAME", "kim"}};
  }

  FakeEnv fake;
  platform::ScopedEnvForTesting installed{&fake};
};

TEST_F(Runners, ReadEnvironmentWithOutboundAddress) {
  answerAll();
  fake.local = v4(192, 168, 10, 23);
  PCInfo pc;
  pc.Site = "서울병원";
  auto ip = readEnvironment(pc);
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(*ip, (IPv4{192, 168, 10, 23}));
  EXPECT_EQ(fake.runs, (std::vector<std::string>{"cmd /d /c ver", "route print -4"}));
  EXPECT_EQ(fake.probes, std::vector<std::string>{"127.0.0.1:80"});
  EXPECT_EQ(pc.Site, "서울병원");
  EXPECT_EQ(pc.Host, "PC-01");
  EXPECT_EQ(pc.Time, "2025-03-04 09:05:07");
  EXPECT_EQ(pc.User, "OFFICE\\kim");
  EXPECT_EQ(pc.OS, "Microsoft Windows [Version 10.0.22631.4169]");
  EXPECT_EQ(pc.IP, "192.168.10.23");
  EXPECT_EQ(pc.Adapter, "이더넷");
  EXPECT_EQ(pc.Prefix, 24);
  EXPECT_EQ(pc.Gateway, "192.168.10.1");
}

TEST_F(Runners, WithoutOutboundAddressNeitherInterfacesNorGateway) {
  answerAll();
  for (const std::vector<uint8_t>& local : std::vector<std::vector<uint8_t>>{
           {},
           // a real IPv6 address
           {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 10, 23}}) {
    fake.runs.clear();
    fake.interfaceCalls = 0;
    fake.local = local;
    PCInfo pc;
    EXPECT_FALSE(readEnvironment(pc).has_value());
    EXPECT_EQ(fake.runs, std::vector<std::string>{"cmd /d /c ver"});
    EXPECT_EQ(fake.interfaceCalls, 0);
    EXPECT_EQ(pc.IP, "");
    EXPECT_EQ(pc.Adapter, "-");
    EXPECT_EQ(pc.Gateway, "-");
    EXPECT_EQ(pc.Prefix, 24);
    EXPECT_EQ(pc.OS, "Microsoft Windows [Version 10.0.22631.4169]");
  }
}

TEST_F(Runners, MappedOutboundAddressAndUnknownInterface) {
  answerAll();
  fake.local = mapped(10, 8, 0, 6);
  PCInfo pc;
  auto ip = readEnvironment(pc);
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(pc.IP, "10.8.0.6");
  EXPECT_EQ(pc.Adapter, "-");
  EXPECT_EQ(pc.Prefix, 24);
  EXPECT_EQ(pc.Gateway, "192.168.10.1");
  EXPECT_EQ(fake.interfaceCalls, 1);
}

TEST_F(Runners, UserFromTheTwoVariables) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* want;
  } cases[] = {
      {{{"USERDOMAIN", "OFFICE"}, {"USERNAME", "kim"}}, "OFFICE\\kim"},
      {{{"USERNAME", "kim"}}, "\\kim"},
      {{{"USERDOMAIN", "OFFICE"}}, "OFFICE\\"},
      {{{"USERDOMAIN", ""}, {"USERNAME", ""}}, "\\"},
      {{}, "\\"},
  };
  for (const Case& c : cases) {
    fake.vars = c.vars;
    PCInfo pc;
    readEnvironment(pc);
    EXPECT_EQ(pc.User, c.want);
  }
}

TEST_F(Runners, FailedCommandsGiveTheFallbacks) {
  CommandResult exited1 = FakeEnv::ok(fixture("route_print_en.txt") +
                                      fixture("arp_a_en.txt") +
                                      fixture("ver_en.txt"));
  exited1.exit_code = 1;
  CommandResult timedOut = exited1;
  timedOut.exit_code = 0;
  timedOut.timed_out = true;
  CommandResult notStarted;
  notStarted.error = "not found";
  for (const CommandResult& failure : {exited1, timedOut, notStarted}) {
    fake.answers = {{"route print -4", failure},
                    {"arp -a", failure},
                    {"cmd /d /c ver", failure}};
    EXPECT_EQ(gatewayOf(), "-");
    EXPECT_EQ(arpTable("192.168.0"), ArpTable{});
    EXPECT_EQ(osCaption(), "Windows");
  }
  // Commands are run without a time limit.
  for (const std::string& line : fake.runs) {
    EXPECT_EQ(line.find("(limited)"), std::string::npos) << line;
  }
}

TEST_F(Runners, SuccessfulCommandsAreParsed) {
  answerAll();
  EXPECT_EQ(gatewayOf(), "192.168.10.1");
  EXPECT_EQ(arpTable("10.8.0"), (ArpTable{{"10.8.0.1", "00-FF-6A-AA-BB-CC"}}));
  EXPECT_EQ(osCaption(), "Microsoft Windows [Version 10.0.22631.4169]");
  EXPECT_EQ(fake.runs,
            (std::vector<std::string>{"route print -4", "arp -a", "cmd /d /c ver"}));
  // Successful but empty: no route, no entry, an empty caption.
  fake.answers = {{"route print -4", FakeEnv::ok("")},
                  {"arp -a", FakeEnv::ok("")},
                  {"cmd /d /c ver", FakeEnv::ok("\r\n")}};
  EXPECT_EQ(gatewayOf(), "-");
  EXPECT_EQ(arpTable("10.8.0"), ArpTable{});
  EXPECT_EQ(osCaption(), "");
}

}  // namespace
}  // namespace lanvela
