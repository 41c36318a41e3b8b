#include "survey/environment.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/http.h"
#include "base/settings.h"
#include "platform/wincmd.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::CommandResult;
using platform::InterfaceAddress;

// Every address the tests use is on the loopback: the route probe, the
// echo service, and no proxy in between.
const bool kLoopbackOnly = [] {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy",
                        "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(v);
  }
  ::setenv("LANVELA_ROUTE_PROBE", "127.0.0.1", 1);
  ::setenv("LANVELA_PUBLIC_IP_URL", "http://127.0.0.1:9/", 1);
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

// The Linux answers to the same command lines go through the same parsers.
TEST(LinuxRenderings, RoundTripThroughTheParsers) {
  const std::vector<platform::LinkInfo> links = {
      {"eth0", 2, "192.168.0.10"}, {"wlan0", 3, "10.64.0.7"},
      {"docker0", 5, "172.17.0.1"}};
  std::string route =
      platform::renderRoutePrint(fixture("linux_proc_net_route"), links);
  // The first default route is a device route (wg0, On-link); the next one
  // through 192.168.0.1 wins over the later one through wlan0.
  EXPECT_EQ(parseGateway(route), "192.168.0.1");

  std::string arp = platform::renderArpA(fixture("linux_proc_net_arp"), links);
  EXPECT_EQ(parseArpTable(arp, "192.168.0"),
            (ArpTable{{"192.168.0.1", "00-1A-2B-3C-4D-5E"},
                      {"192.168.0.9", "B8-27-EB-12-34-56"},
                      {"192.168.0.23", "3C-52-82-01-02-03"}}));
  EXPECT_EQ(parseArpTable(arp, "172.17.0"),
            (ArpTable{{"172.17.0.2", "02-42-AC-11-00-02"}}));

  std::string ver = platform::renderVer(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64");
  EXPECT_EQ(parseOSCaption(ver),
            "Debian GNU/Linux 12 (bookworm) [Version 6.1.0-18-amd64]");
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
    fake.answers["cmd /c ver"] = FakeEnv::ok(fixture("ver_ko.txt"));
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
  EXPECT_EQ(fake.runs, (std::vector<std::string>{"cmd /c ver", "route print -4"}));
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
    EXPECT_EQ(fake.runs, std::vector<std::string>{"cmd /c ver"});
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
                    {"cmd /c ver", failure}};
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
            (std::vector<std::string>{"route print -4", "arp -a", "cmd /c ver"}));
  // Successful but empty: no route, no entry, an empty caption.
  fake.answers = {{"route print -4", FakeEnv::ok("")},
                  {"arp -a", FakeEnv::ok("")},
                  {"cmd /c ver", FakeEnv::ok("\r\n")}};
  EXPECT_EQ(gatewayOf(), "-");
  EXPECT_EQ(arpTable("10.8.0"), ArpTable{});
  EXPECT_EQ(osCaption(), "");
}

// ---- the real platform of this system, on the loopback ----

TEST(RealPlatform, OutboundAddressThroughTheLoopbackProbe) {
  ASSERT_EQ(settings().RouteProbe, "127.0.0.1");
  auto ip = outboundIP();
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(*ip, (IPv4{127, 0, 0, 1}));
  IfaceInfo info = ifaceInfo(*ip);
  EXPECT_EQ(info.Adapter, "lo");
  EXPECT_EQ(info.Prefix, 8);
}

TEST(RealPlatform, OsCaptionFromTheEmulatedVer) {
  std::string caption = osCaption();
  EXPECT_NE(caption, "Windows");
  EXPECT_NE(caption.find(" [Version "), std::string::npos) << caption;
  EXPECT_EQ(caption.back(), ']');
}

// ---- publicIPFrom against stub servers on 127.0.0.1 ----

class StubServer {
 public:
  explicit StubServer(httplib::Server* server) : server_(server) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~StubServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server* server_;
  int port_ = -1;
  std::thread thread_;
};

TEST(PublicIPFrom, BodiesOfAnyStatus) {
  httplib::Server server;
  std::atomic<bool> sawUserAgent{false};
  server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("User-Agent")) sawUserAgent = true;
    res.set_content("203.0.113.7\n", "text/plain");
  });
  server.Get("/err", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("\n  error: " + std::string(100, 'x'), "text/plain");
  });
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    std::string body;
    while (body.size() < 10000) body += "0123456789";
    res.set_content(body, "text/plain");
  });
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/");
  });
  server.Get("/blank", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(" \r\n\t ", "text/plain");
  });
  StubServer stub(&server);

  EXPECT_EQ(publicIPFrom(stub.url("http", "/")), "203.0.113.7");
  EXPECT_FALSE(sawUserAgent);
  EXPECT_EQ(publicIPFrom(stub.url("http", "/err")),
            "error: " + std::string(54, 'x'));
  std::string big = publicIPFrom(stub.url("http", "/big"));
  EXPECT_EQ(big.size(), 64u);
  EXPECT_EQ(big.substr(0, 12), "012345678901");
  EXPECT_EQ(publicIPFrom(stub.url("http", "/moved")), "203.0.113.7");
  EXPECT_EQ(publicIPFrom(stub.url("http", "/blank")), "(조회 실패)");
  // A reply without a body fails whatever its status.
  EXPECT_EQ(publicIPFrom(stub.url("http", "/nothing-here")), "(조회 실패)");

  // publicIP asks the configured service.
  ::setenv("LANVELA_PUBLIC_IP_URL", stub.url("http", "/").c_str(), 1);
  loadSettings();
  EXPECT_EQ(publicIP(), "203.0.113.7");
  ::setenv("LANVELA_PUBLIC_IP_URL", "http://127.0.0.1:9/", 1);
  loadSettings();
}

TEST(PublicIPFrom, AnswerOfTheClient) {
  auto reply = [](bool responded, std::string body, std::string redirectUrl = "") {
    HttpResponse r;
    r.responded = responded;
    r.status = responded ? 200 : 0;
    r.body = std::move(body);
    r.redirectUrl = std::move(redirectUrl);
    return r;
  };
  struct {
    const char* name;
    HttpResponse answer;
    std::string want;
  } cases[] = {
      {"trimmed", reply(true, " \r\n203.0.113.9\n\t"), "203.0.113.9"},
      {"no response", reply(false, ""), "(조회 실패)"},
      {"blank body", reply(true, " \r\n"), "(조회 실패)"},
      {"redirects beyond the count", reply(true, "203.0.113.9", "https://127.0.0.1:9/next"),
       "(조회 실패)"},
  };
  for (const auto& c : cases) {
    std::vector<HttpRequest> asked;
    FakeHttpClient fake([&](const HttpRequest& req) {
      asked.push_back(req);
      return c.answer;
    });
    ScopedHttpClient use(fake);
    EXPECT_EQ(publicIPFrom("https://127.0.0.1:9/echo"), c.want) << c.name;
    ASSERT_EQ(asked.size(), 1u) << c.name;
    const HttpRequest& req = asked[0];
    EXPECT_EQ(req.url, "https://127.0.0.1:9/echo");
    EXPECT_EQ(req.timeout, std::chrono::seconds(6));
    EXPECT_TRUE(req.verifyTls);
    EXPECT_TRUE(req.environmentProxy);
    EXPECT_EQ(req.maxRedirects, 10);
    EXPECT_EQ(req.maxBody, 64u);
    EXPECT_TRUE(req.keepBody);
    EXPECT_EQ(req.userAgent, "");
  }
}

// A listening socket on 127.0.0.1 that the test serves by hand.
class RawListener {
 public:
  RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RawListener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PublicIPFrom, BrokenBodyKeepsWhatArrived) {
  RawListener listener;
  std::thread server([&] {
    int c = ::accept(listener.fd(), nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    (void)::read(c, buf, sizeof buf);
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 50\r\n"
        "\r\n198.51.100.4\r\n";
    (void)::write(c, reply.data(), reply.size());
    ::close(c);  // 36 bytes short
  });
  EXPECT_EQ(publicIPFrom(listener.url()), "198.51.100.4");
  server.join();
}

TEST(PublicIPFrom, TransportFailures) {
  {
    RawListener closed;
    std::string url = closed.url();
    closed.close();  // nothing listens there any more: refused
    EXPECT_EQ(publicIPFrom(url), "(조회 실패)");
  }
  EXPECT_EQ(publicIPFrom("http://127.0.0.1:0/"), "(조회 실패)");
  EXPECT_EQ(publicIPFrom("file:///etc/hostname"), "(조회 실패)");
}

TEST(PublicIPFrom, ServerThatNeverAnswersRunsIntoTheTimeLimit) {
  RawListener silent;  // the kernel completes the handshake; nobody reads
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(publicIPFrom(silent.url()), "(조회 실패)");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(5));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

// A self-signed certificate for 127.0.0.1, written as PEM files.
struct SelfSigned {
  fs::path dir, cert, key;

  SelfSigned() {
    dir = fs::temp_directory_path() /
          ("lanvela-environment-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    // The name matches: only the trust in the issuer is missing.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx,
                                              NID_subject_alt_name,
                                              "IP:127.0.0.1");
    X509_add_ext(x, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }
  ~SelfSigned() { fs::remove_all(dir); }
};

TEST(PublicIPFrom, UntrustedCertificateFails) {
  SelfSigned pem;
  httplib::SSLServer server(pem.cert.c_str(), pem.key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("203.0.113.7\n", "text/plain");
  });
  StubServer stub(&server);

  // The server itself answers a client that does not verify.
  httplib::SSLClient unverified("127.0.0.1", stub.port());
  unverified.enable_server_certificate_verification(false);
  auto res = unverified.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "203.0.113.7\n");

  EXPECT_EQ(publicIPFrom(stub.url("https", "/")), "(조회 실패)");
}

}  // namespace
}  // namespace lanvela
