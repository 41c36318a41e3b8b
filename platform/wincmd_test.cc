#include "platform/wincmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lanvela::platform {
namespace {

std::string fixture(const std::string& name) {
  auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<LinkInfo> kLinks = {
    {"eth0", 2, "192.168.0.10"},
    {"wlan0", 3, "10.64.0.7"},
    {"docker0", 5, "172.17.0.1"},
};

TEST(RenderRoutePrint, RoutesOfTheKernelTableInWindowsColumns) {
  // wg0 is not among the links: its name stands in the interface column.
  // The reject route to 10.99.0.0/16 is left out.
  const std::string expected =
      "IPv4 Route Table\r\n"
      "===========================================================================\r\n"
      "Active Routes:\r\n"
      "Network Destination        Netmask          Gateway       Interface  Metric\r\n"
      "          0.0.0.0          0.0.0.0          On-link              wg0      0\r\n"
      "          0.0.0.0          0.0.0.0      192.168.0.1     192.168.0.10    100\r\n"
      "          0.0.0.0          0.0.0.0        10.64.0.1        10.64.0.7    600\r\n"
      "        10.64.0.0    255.255.240.0          On-link        10.64.0.7    600\r\n"
      "       172.17.0.0      255.255.0.0          On-link       172.17.0.1      0\r\n"
      "      192.168.0.0    255.255.255.0          On-link     192.168.0.10    100\r\n"
      "      192.168.7.9  255.255.255.255    192.168.0.254     192.168.0.10      0\r\n"
      "===========================================================================\r\n";
  EXPECT_EQ(renderRoutePrint(fixture("proc_net_route"), kLinks), expected);
}

TEST(RenderRoutePrint, EmptyTable) {
  std::string header = fixture("proc_net_route");
  header.resize(header.find('\n') + 1);
  EXPECT_EQ(renderRoutePrint(header, kLinks),
            "IPv4 Route Table\r\n"
            "===========================================================================\r\n"
            "Active Routes:\r\n"
            "  None\r\n"
            "===========================================================================\r\n");
  EXPECT_EQ(renderRoutePrint("", {}), renderRoutePrint(header, {}));
}

TEST(RenderRoutePrint, MetricAboveTheSignedRange) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0100A8C0\t0003\t0\t0\t-1\t00000000\t0\t0\t0\n";
  EXPECT_NE(renderRoutePrint(table, kLinks)
                .find("      192.168.0.1     192.168.0.10 4294967295\r\n"),
            std::string::npos)
      << renderRoutePrint(table, kLinks);
}

TEST(RenderArpA, OneBlockPerDeviceByIndex) {
  // The incomplete entry 192.168.0.50 is skipped; the permanent one is
  // static.
  const std::string expected =
      "\r\n"
      "Interface: 192.168.0.10 --- 0x2\r\n"
      "  Internet Address      Physical Address      Type\r\n"
      "  192.168.0.1           00-1a-2b-3c-4d-5e     dynamic   \r\n"
      "  192.168.0.9           b8-27-eb-12-34-56     static    \r\n"
      "  192.168.0.23          3c-52-82-01-02-03     dynamic   \r\n"
      "\r\n"
      "Interface: 10.64.0.7 --- 0x3\r\n"
      "  Internet Address      Physical Address      Type\r\n"
      "  10.64.0.1             f0-9f-c2-aa-bb-0c     dynamic   \r\n"
      "\r\n"
      "Interface: 172.17.0.1 --- 0x5\r\n"
      "  Internet Address      Physical Address      Type\r\n"
      "  172.17.0.2            02-42-ac-11-00-02     dynamic   \r\n";
  EXPECT_EQ(renderArpA(fixture("proc_net_arp"), kLinks), expected);
}

TEST(RenderArpA, UnknownDeviceAndOddEntries) {
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.1.2.3         0x1         0x2         AA:BB:CC:DD:EE:0F     *        tap7\n"
      "10.1.2.4         0x1         0x0         00:00:00:00:00:00     *        tap7\n"
      "10.1.2.5         0x20        0x2         80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c *  ib0\n"
      "garbage\n";
  EXPECT_EQ(renderArpA(table, kLinks),
            "\r\n"
            "Interface: tap7 --- 0x0\r\n"
            "  Internet Address      Physical Address      Type\r\n"
            "  10.1.2.3              aa-bb-cc-dd-ee-0f     dynamic   \r\n");
}

TEST(RenderArpA, NoEntries) {
  std::string header = fixture("proc_net_arp");
  header.resize(header.find('\n') + 1);
  EXPECT_EQ(renderArpA(header, kLinks), "No ARP Entries Found.\r\n");
}

TEST(RenderVer, PrettyNameAndKernelRelease) {
  EXPECT_EQ(renderVer(fixture("os-release"), "6.1.0-18-amd64"),
            "\r\nDebian GNU/Linux 12 (bookworm) [Version 6.1.0-18-amd64]\r\n");

  struct Case {
    std::string osRelease, kernel, want;
  } cases[] = {
      {"NAME=Fedora\nPRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n",
       "6.8.5", "\r\nFedora Linux 40 (Workstation Edition) [Version 6.8.5]\r\n"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "5.15",
       "\r\nSay \"hi\" \\ $HOME [Version 5.15]\r\n"},
      {"PRETTY_NAME=Plain\r\n", "1", "\r\nPlain [Version 1]\r\n"},
      {"# PRETTY_NAME=\"no\"\nNAME=x\n", "6.1", "\r\nLinux [Version 6.1]\r\n"},
      {"", "", "\r\nLinux\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderVer(c.osRelease, c.kernel), c.want) << c.osRelease;
  }
}

TEST(EmulateWindowsCommand, AnswersOnlyTheExactCommandLines) {
  for (const Command& cmd : std::vector<Command>{
           {"route", {"print", "-4"}, 0},
           {"arp", {"-a"}, 0},
           {"cmd", {"/d", "/c", "ver"}, 5000},
       }) {
    auto r = EmulateWindowsCommand(cmd);
    ASSERT_TRUE(r.has_value()) << cmd.program;
    EXPECT_TRUE(r->ok()) << cmd.program << ": " << r->error;
    EXPECT_NE(r->output.find("\r\n"), std::string::npos);
  }
  for (const Command& cmd : std::vector<Command>{
           {"route", {"print"}, 0},
           {"route", {"print", "-4", "-6"}, 0},
           {"route", {"-4", "print"}, 0},
           {"ROUTE", {"print", "-4"}, 0},
           {"/sbin/route", {"print", "-4"}, 0},
           {"arp", {}, 0},
           {"arp", {"-a", "192.168.0.1"}, 0},
           {"arp", {"-A"}, 0},
           {"cmd", {"/c", "ver"}, 0},
           {"cmd", {"/d", "/c", "dir"}, 0},
           {"cmd", {"/d", "/c", "ver", "x"}, 0},
           {"cmd", {"/d", "/C", "ver"}, 0},
           {"sh", {"-c", "true"}, 0},
           // ping needs a count, a wait and an address that is no option
           {"ping", {"127.0.0.1"}, 0},
           {"ping", {"-c", "1", "-W", "1", "127.0.0.1"}, 0},
           {"ping", {"-n", "0", "-w", "1000", "127.0.0.1"}, 0},
           {"ping", {"-n", "x", "-w", "1000", "127.0.0.1"}, 0},
           {"ping", {"-n", "1", "-w", "-5", "127.0.0.1"}, 0},
           {"ping", {"-n", "1", "-w", "1000", "-f"}, 0},
           {"ping", {"-n", "1", "-w", "1000", ""}, 0},
           {"ping", {"-n", "1", "-w", "1000", "127.0.0.1", "x"}, 0},
       }) {
    EXPECT_FALSE(EmulateWindowsCommand(cmd).has_value()) << cmd.program;
  }
}

TEST(EmulateWindowsCommand, RunOfThePosixEnvAnswersFromThisSystem) {
  CommandResult route = env().Run({"route", {"print", "-4"}, 0});
  ASSERT_TRUE(route.ok()) << route.error;
  EXPECT_EQ(route.output.rfind("IPv4 Route Table\r\n", 0), 0u);
  EXPECT_NE(route.output.find("Active Routes:\r\n"), std::string::npos);

  CommandResult arp = env().Run({"arp", {"-a"}, 0});
  ASSERT_TRUE(arp.ok()) << arp.error;
  EXPECT_TRUE(arp.output.rfind("\r\nInterface: ", 0) == 0 ||
              arp.output == "No ARP Entries Found.\r\n")
      << arp.output;

  CommandResult ver = env().Run({"cmd", {"/d", "/c", "ver"}, 0});
  ASSERT_TRUE(ver.ok()) << ver.error;
  EXPECT_EQ(ver.output.rfind("\r\n", 0), 0u);
  EXPECT_NE(ver.output.find(" [Version "), std::string::npos) << ver.output;
  EXPECT_EQ(ver.output.substr(ver.output.size() - 3), "]\r\n");
}

// The Windows ping command line runs iputils ping, whose reply lines carry
// what the Windows ones do: "ttl=" and "time=".
TEST(EmulateWindowsCommand, PingOfLoopback) {
  for (const char* ip : {"127.0.0.1"}) {
    CommandResult r = env().Run({"ping", {"-n", "1", "-w", "1000", ip}, 0});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("ttl="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("time="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 packets transmitted"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace lanvela::platform
