#include "survey/environment.h"

#include <gtest/gtest.h>

#include <map>

#include "base/settings.h"
#include "platform/env.h"

namespace lanvela {
namespace {

using platform::InterfaceAddress;
using platform::Neighbour;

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

// ---- arpTableFrom ----

TEST(ArpTableFrom, TheBaseWithoutBroadcastAndMulticast) {
  // The neighbours of a PC on two networks, broadcast and multicast among them.
  const std::vector<Neighbour> list = {
      {"192.168.0.1", "00-1A-2B-3C-4D-5E"},    {"192.168.0.23", "B8-27-EB-12-34-56"},
      {"192.168.0.40", "AC-DE-48-00-11-22"},   {"192.168.0.77", "00-11-32-AA-BB-CC"},
      {"192.168.0.255", "FF-FF-FF-FF-FF-FF"},  {"224.0.0.22", "01-00-5E-00-00-16"},
      {"224.0.0.251", "01-00-5E-00-00-FB"},    {"239.255.255.250", "01-00-5E-7F-FF-FA"},
      {"255.255.255.255", "FF-FF-FF-FF-FF-FF"}, {"10.8.0.1", "00-FF-6A-AA-BB-CC"},
      {"10.8.0.255", "FF-FF-FF-FF-FF-FF"},     {"224.0.0.22", "01-00-5E-00-00-16"},
      {"192.168.0.23", "0A-00-27-00-00-07"},   {"192.168.56.255", "FF-FF-FF-FF-FF-FF"},
  };
  // 192.168.0.23 is listed under two interfaces: the later one wins.
  EXPECT_EQ(arpTableFrom(list, "192.168.0"),
            (ArpTable{{"192.168.0.1", "00-1A-2B-3C-4D-5E"},
                      {"192.168.0.23", "0A-00-27-00-00-07"},
                      {"192.168.0.40", "AC-DE-48-00-11-22"},
                      {"192.168.0.77", "00-11-32-AA-BB-CC"}}));
  EXPECT_EQ(arpTableFrom(list, "10.8.0"), (ArpTable{{"10.8.0.1", "00-FF-6A-AA-BB-CC"}}));
  EXPECT_EQ(arpTableFrom(list, "224.0.0"), ArpTable{});
  EXPECT_EQ(arpTableFrom(list, "172.16.0"), ArpTable{});
}

TEST(ArpTableFrom, DroppedMacsAndBases) {
  const std::vector<Neighbour> dropped = {
      {"192.168.0.255", "FF-FF-FF-FF-FF-FF"}, {"192.168.0.22", "01-00-5E-00-00-16"},
      {"192.168.0.21", "01-00-5E-7F-FF-FA"},  {"192.168.0.20", "33-33-00-00-00-01"},
      {"192.168.0.19", "33-33-FF-00-00-01"},
  };
  EXPECT_EQ(arpTableFrom(dropped, "192.168.0"), ArpTable{});
  // A text prefix of the base and a dot.
  const std::vector<Neighbour> bases = {
      {"10.0.0.200", "00-11-22-33-44-55"},
      {"10.0.10.200", "00-11-22-33-44-56"},
      {"110.0.0.5", "00-11-22-33-44-57"},
  };
  EXPECT_EQ(arpTableFrom(bases, "10.0.0"), (ArpTable{{"10.0.0.200", "00-11-22-33-44-55"}}));
  EXPECT_EQ(arpTableFrom({}, "10.0.0"), ArpTable{});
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
    EXPECT_EQ(info.Adapter, c.adapter) << platform::dottedText(c.addr);
    EXPECT_EQ(info.Prefix, c.prefix) << platform::dottedText(c.addr);
  }
  IfaceInfo none = ifaceInfoFrom({}, IPv4{192, 168, 0, 10});
  EXPECT_EQ(none.Adapter, "-");
  EXPECT_EQ(none.Prefix, 24);
}

// ---- runners, through a faked platform ----

class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}

  std::string DefaultGateway() override {
    calls.push_back("gateway");
    return gateway;
  }
  std::optional<std::vector<Neighbour>> Neighbours() override {
    calls.push_back("neighbours");
    return neighbours;
  }
  std::optional<std::string> OSCaption() override {
    calls.push_back("caption");
    return caption;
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

  std::string gateway;
  std::vector<Neighbour> neighbours;
  std::optional<std::string> caption;
  std::vector<std::string> calls;
  std::vector<InterfaceAddress> interfaces;
  std::vector<uint8_t> local;
  std::vector<std::string> probes;
  int interfaceCalls = 0;
  std::map<std::string, std::string> vars;
};

class Runners : public ::testing::Test {
 protected:

  void answerAll() {
    fake.caption = "Microsoft Windows [Version 10.0.22631.4169]";
    fake.gateway = "192.168.10.1";
    fake.neighbours = {{"192.168.10.1", "88-36-6C-01-02-03"}, {"10.8.0.1", "00-FF-6A-AA-BB-CC"}};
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
  auto ip = readEnvironment(pc, fake.interfaces);
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(*ip, (IPv4{192, 168, 10, 23}));
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"caption", "gateway"}));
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
    fake.calls.clear();
    fake.interfaceCalls = 0;
    fake.local = local;
    PCInfo pc;
    EXPECT_FALSE(readEnvironment(pc, fake.interfaces).has_value());
    EXPECT_EQ(fake.calls, std::vector<std::string>{"caption"});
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
  auto ip = readEnvironment(pc, fake.interfaces);
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(pc.IP, "10.8.0.6");
  EXPECT_EQ(pc.Adapter, "-");
  EXPECT_EQ(pc.Prefix, 24);
  EXPECT_EQ(pc.Gateway, "192.168.10.1");
  EXPECT_EQ(fake.interfaceCalls, 0);  // the survey reads them once, for all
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
    readEnvironment(pc, fake.interfaces);
    EXPECT_EQ(pc.User, c.want);
  }
}

TEST_F(Runners, NoAnswersGiveTheFallbacks) {
  EXPECT_EQ(gatewayOf(), "-");
  EXPECT_EQ(arpTable("192.168.0"), ArpTable{});
  EXPECT_EQ(osCaption(), "Windows");
}

TEST_F(Runners, AnswersAreTaken) {
  answerAll();
  EXPECT_EQ(gatewayOf(), "192.168.10.1");
  EXPECT_EQ(arpTable("10.8.0"), (ArpTable{{"10.8.0.1", "00-FF-6A-AA-BB-CC"}}));
  EXPECT_EQ(osCaption(), "Microsoft Windows [Version 10.0.22631.4169]");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"gateway", "neighbours", "caption"}));
  // An empty caption is one.
  fake.caption = "";
  EXPECT_EQ(osCaption(), "");
}

}  // namespace
}  // namespace lanvela
