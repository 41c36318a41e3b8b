#include "platform/posix_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fixture_testing.h"

namespace lanvela::platform {
namespace {

constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(ProcRouteGateway, FirstDefaultRouteThroughAGateway) {
  // The first default route is a device route (wg0, no gateway); the one
  // through 192.168.0.1 comes before the one through wlan0.
  EXPECT_EQ(procRouteGateway(fixture("proc_net_route")), "192.168.0.1");

  struct Case {
    const char* what;
    std::string rows;
    const char* want;
  } cases[] = {
      {"down", "eth0\t00000000\t0100A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
      {"a reject route", "eth0\t00000000\t0100A8C0\t0203\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
      {"not a default route", "eth0\t0000000A\t0100A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n",
       ""},
      {"a mask that is not 0", "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n",
       ""},
      {"a later one counts",
       "eth0\t00000000\t0100A8C0\t0203\t0\t0\t0\t00000000\t0\t0\t0\n"
       "eth1\t00000000\t0101A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n",
       "192.168.1.1"},
      {"a metric above the signed range",
       "eth0\t00000000\t0100A8C0\t0003\t0\t0\t-1\t00000000\t0\t0\t0\n", "192.168.0.1"},
      {"too few fields", "eth0\t00000000\t0100A8C0\t0003\n", ""},
      {"not hex", "eth0\t00000000\t01Z0A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(procRouteGateway(kRouteHeader + c.rows), c.want) << c.what;
  }
  EXPECT_EQ(procRouteGateway(kRouteHeader), "");
  EXPECT_EQ(procRouteGateway(""), "");
}

TEST(ProcArpEntries, AnsweredEthernetEntriesInOrder) {
  // 192.168.0.50 is incomplete (flags 0); the permanent one (0x6) counts.
  const std::vector<ProcNeighbour> got = procArpEntries(fixture("proc_net_arp"));
  const std::vector<std::vector<std::string>> want = {
      {"172.17.0.2", "02-42-AC-11-00-02", "docker0"},
      {"192.168.0.1", "00-1A-2B-3C-4D-5E", "eth0"},
      {"192.168.0.9", "B8-27-EB-12-34-56", "eth0"},
      {"10.64.0.1", "F0-9F-C2-AA-BB-0C", "wlan0"},
      {"192.168.0.23", "3C-52-82-01-02-03", "eth0"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ((std::vector<std::string>{got[i].neighbour.ip, got[i].neighbour.mac,
                                        got[i].device}),
              want[i]);
  }
}

TEST(ProcArpEntries, OddEntries) {
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.1.2.3         0x1         0x2         AA:BB:CC:DD:EE:0F     *        tap7\n"
      "10.1.2.4         0x1         0x0         00:00:00:00:00:00     *        tap7\n"
      "10.1.2.5         0x20        0x2         80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c *  ib0\n"
      "10.1.2.6         0x1         0x2         aa-bb-cc-dd-ee-0f     *        tap7\n"
      "10.1.2.7         0x1         0x2         aa:bb:cc:dd:ee:0g     *        tap7\n"
      "garbage\n";
  const std::vector<ProcNeighbour> got = procArpEntries(table);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].neighbour.ip, "10.1.2.3");
  EXPECT_EQ(got[0].neighbour.mac, "AA-BB-CC-DD-EE-0F");
  EXPECT_EQ(got[0].device, "tap7");
  EXPECT_TRUE(procArpEntries("IP address HW type Flags HW address Mask Device\n").empty());
}

TEST(OsCaptionOf, PrettyNameAndKernelRelease) {
  EXPECT_EQ(osCaptionOf(fixture("os-release"), "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm) [Version 6.1.0-18-amd64]");
  struct Case {
    std::string osRelease, kernel, want;
  } cases[] = {
      {"NAME=Fedora\nPRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n", "6.8.5",
       "Fedora Linux 40 (Workstation Edition) [Version 6.8.5]"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\n", "5.15", "Say \"hi\" \\ $HOME [Version 5.15]"},
      {"PRETTY_NAME=Plain\r\n", "1", "Plain [Version 1]"},
      {"# PRETTY_NAME=\"no\"\nNAME=x\n", "6.1", "Linux [Version 6.1]"},
      {"PRETTY_NAME=\"  Padded \"\n", "", "Padded"},
      {"", "", "Linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(osCaptionOf(c.osRelease, c.kernel), c.want) << c.osRelease;
}

TEST(ParseIputilsPing, CapturedOutputs) {
  // Fractions dropped.
  PingResult four = parseIputilsPing(fixture("ping_iputils_reply4.txt"));
  EXPECT_EQ(four.replies, 4);
  EXPECT_EQ(four.timesMs, (std::vector<int>{0, 12, 3, 1}));
  PingResult loss = parseIputilsPing(fixture("ping_iputils_loss.txt"));
  EXPECT_EQ(loss.replies, 0);
  EXPECT_TRUE(loss.timesMs.empty());
}

TEST(ParseIputilsPing, Lines) {
  struct Case {
    const char* text;
    int replies;
    std::vector<int> times;
  } cases[] = {
      {"64 bytes from ::1: icmp_seq=1 ttl=64 time=0.105 ms\n", 1, {0}},
      {"64 bytes from 10.0.0.1: icmp_seq=2 ttl=63 time=17 ms (DUP!)\n", 1, {17}},
      {"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64\n", 1, {}},
      {"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=99999999999 ms\n", 1, {}},
      {"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=5ms\n", 1, {}},
      {"64 bytes from 10.0.0.1: icmp_seq=1 ttl= time=5 ms\n", 0, {}},
      {"From 10.0.0.1 icmp_seq=1 Time to live exceeded\n", 0, {}},
      {"From 10.0.0.9 icmp_seq=1 Destination Host Unreachable\n", 0, {}},
      {"rtt min/avg/max/mdev = 0.045/4.111/12.300/4.800 ms\n", 0, {}},
      {"4 packets transmitted, 4 received, 0% packet loss, time 3004ms\n", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    PingResult r = parseIputilsPing(c.text);
    EXPECT_EQ(r.replies, c.replies) << c.text;
    EXPECT_EQ(r.timesMs, c.times) << c.text;
  }
}

}  // namespace
}  // namespace lanvela::platform
