#include "platform/console_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fixture_testing.h"

namespace lanvela::platform {

bool operator==(const Neighbour& a, const Neighbour& b) {
  return a.ip == b.ip && a.mac == b.mac;
}
bool operator==(const NetbiosName& a, const NetbiosName& b) {
  return a.name == b.name && a.suffix == b.suffix && a.group == b.group;
}
void PrintTo(const Neighbour& n, std::ostream* os) { *os << n.ip << " " << n.mac; }
void PrintTo(const NetbiosName& n, std::ostream* os) {
  *os << '"' << n.name << "\" <" << int(n.suffix) << (n.group ? "> GROUP" : "> UNIQUE");
}

namespace {

CommandResult result(bool started, bool timedOut, int exitCode, std::string output,
                     std::string errors = "") {
  CommandResult r;
  r.started = started;
  r.timed_out = timedOut;
  r.exit_code = exitCode;
  r.output = std::move(output);
  r.errors = std::move(errors);
  if (!started) r.error = "The system cannot find the file specified";
  return r;
}

// The ways a command can fail, each with output that would parse.
std::vector<CommandResult> failures(const std::string& output) {
  return {result(true, false, 1, output), result(true, true, -1, output),
          result(false, false, -1, "")};
}

std::string same(const std::string& bytes) { return bytes; }

TEST(ConsoleCommands, TheCommandLinesAndTheirLimits) {
  struct Case {
    Command cmd;
    std::string program;
    std::vector<std::string> args;
    int limit;
  } cases[] = {
      {routePrintCommand(), "route", {"print", "-4"}, 0},
      {arpListCommand(), "arp", {"-a"}, 0},
      {verCommand(), "cmd", {"/d", "/c", "ver"}, 0},
      {nbtstatCommand("192.168.0.21"), "nbtstat", {"-A", "192.168.0.21"}, 3000},
      {pingCommand("192.168.0.30", 4), "ping", {"-n", "4", "-w", "1000", "192.168.0.30"}, 0},
      {pingCommand("::1", 1), "ping", {"-n", "1", "-w", "1000", "::1"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cmd.program, c.program);
    EXPECT_EQ(c.cmd.args, c.args) << c.program;
    EXPECT_EQ(c.cmd.timeout_ms, c.limit) << c.program;
  }
}

// ---- route print -4 ----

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
      {"", ""},
      {"Active Routes:\r\n  None\r\n", ""},
      {"          0.0.0.0          0.0.0.0         On-link          10.8.0.6    257\r\n", ""},
      {"\t0.0.0.0\t0.0.0.0\t10.0.0.1\t10.0.0.5\t1\n", "10.0.0.1"},
      // The gateway column must be followed by white space.
      {"  0.0.0.0  0.0.0.0  10.0.0.1", ""},
      // Only at the start of a line (after blanks).
      {"x 0.0.0.0  0.0.0.0  10.0.0.1  10.0.0.5 1\r\n", ""},
      {"  10.0.0.0  0.0.0.0  10.0.0.1  10.0.0.5 1\r\n", ""},
      {"  0.0.0.0  0.0.0.0  10.0.0.1  10.0.0.5 1\r\n"
       "  0.0.0.0  0.0.0.0  10.0.0.2  10.0.0.5 1\r\n",
       "10.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseGateway(c.text), c.want) << c.text;
}

TEST(GatewayFrom, OnlyACommandThatEndedWellCounts) {
  const std::string text = fixture("route_print_ko.txt");
  EXPECT_EQ(gatewayFrom(result(true, false, 0, text)), "192.168.10.1");
  for (const CommandResult& r : failures(text)) EXPECT_EQ(gatewayFrom(r), "");
}

// ---- arp -a ----

TEST(ParseArpListing, EnglishWindowsSeveralInterfaces) {
  // Everything the listing holds, in its order: broadcast and multicast
  // entries too, and 192.168.0.23 under two interfaces.
  EXPECT_EQ(parseArpListing(fixture("arp_a_en.txt")),
            (std::vector<Neighbour>{{"192.168.0.1", "00-1A-2B-3C-4D-5E"},
                                    {"192.168.0.23", "B8-27-EB-12-34-56"},
                                    {"192.168.0.40", "AC-DE-48-00-11-22"},
                                    {"192.168.0.77", "00-11-32-AA-BB-CC"},
                                    {"192.168.0.255", "FF-FF-FF-FF-FF-FF"},
                                    {"224.0.0.22", "01-00-5E-00-00-16"},
                                    {"224.0.0.251", "01-00-5E-00-00-FB"},
                                    {"239.255.255.250", "01-00-5E-7F-FF-FA"},
                                    {"255.255.255.255", "FF-FF-FF-FF-FF-FF"},
                                    {"10.8.0.1", "00-FF-6A-AA-BB-CC"},
                                    {"10.8.0.255", "FF-FF-FF-FF-FF-FF"},
                                    {"224.0.0.22", "01-00-5E-00-00-16"},
                                    {"192.168.0.23", "0A-00-27-00-00-07"},
                                    {"192.168.56.255", "FF-FF-FF-FF-FF-FF"}}));
}

TEST(ParseArpListing, KoreanWindowsInCp949) {
  std::string text = fixture("arp_a_ko.txt");
  // "동적" (dynamic) as CP949 bytes.
  ASSERT_NE(text.find("\xb5\xbf\xc0\xfb"), std::string::npos);
  EXPECT_EQ(parseArpListing(text),
            (std::vector<Neighbour>{{"192.168.10.1", "88-36-6C-01-02-03"},
                                    {"192.168.10.31", "00-80-92-AB-CD-EF"},
                                    {"192.168.10.200", "00-11-32-AA-BB-CC"},
                                    {"192.168.10.255", "FF-FF-FF-FF-FF-FF"},
                                    {"224.0.0.22", "01-00-5E-00-00-16"},
                                    {"239.255.255.250", "01-00-5E-7F-FF-FA"},
                                    {"10.8.0.1", "00-FF-6A-AA-BB-CC"},
                                    {"10.8.0.255", "FF-FF-FF-FF-FF-FF"}}));
}

TEST(ParseArpListing, LinesAndTheirMacs) {
  struct Case {
    const char* text;
    std::vector<Neighbour> want;
  } cases[] = {
      {"  192.168.0.7   aa:bb:cc:dd:ee:0f   dynamic\n", {{"192.168.0.7", "AA-BB-CC-DD-EE-0F"}}},
      {"192.168.0.8 aa-BB:cc-DD:ee-0F\r\n", {{"192.168.0.8", "AA-BB-CC-DD-EE-0F"}}},
      // Five pairs are no MAC; an interface line holds none.
      {"  10.0.0.9        00-11-22-33-44     dynamic\r\n", {}},
      {"Interface: 10.0.0.3 --- 0x4\r\n", {}},
      // The first match of a line only.
      {"10.0.0.1 00-11-22-33-44-55 10.0.0.2 00-11-22-33-44-66\n",
       {{"10.0.0.1", "00-11-22-33-44-55"}}},
      // A line ends at a line feed: an address and a MAC on two lines are
      // no entry.
      {"10.0.0.4\n00-11-22-33-44-55\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseArpListing(c.text), c.want) << c.text;
}

TEST(NeighboursFrom, OnlyACommandThatEndedWellCounts) {
  const std::string text = fixture("arp_a_ko.txt");
  EXPECT_EQ(neighboursFrom(result(true, false, 0, text)).size(), 8u);
  for (const CommandResult& r : failures(text)) EXPECT_TRUE(neighboursFrom(r).empty());
}

// ---- ver ----

TEST(ParseOSCaption, TrimsOnly) {
  EXPECT_EQ(parseOSCaption(fixture("ver_en.txt")), "Microsoft Windows [Version 10.0.19045.3570]");
  EXPECT_EQ(parseOSCaption(fixture("ver_ko.txt")), "Microsoft Windows [Version 10.0.22631.4169]");
  // Older Korean releases print "버전": its CP949 bytes stay as they are.
  EXPECT_EQ(parseOSCaption(fixture("ver_ko_old.txt")),
            "Microsoft Windows [\xb9\xf6\xc0\xfc 10.0.19045.4291]");
  EXPECT_EQ(parseOSCaption(" \t\r\n\f\v"), "");
}

TEST(CaptionFrom, ConvertedWhenTheCommandEndedWell) {
  std::vector<std::string> converted;
  auto korean = [&](const std::string& bytes) {
    converted.push_back(bytes);
    return std::string("Microsoft Windows [버전 10.0.19045.4291]");
  };
  EXPECT_EQ(captionFrom(result(true, false, 0, fixture("ver_ko_old.txt")), korean),
            "Microsoft Windows [버전 10.0.19045.4291]");
  EXPECT_EQ(converted,
            std::vector<std::string>{"Microsoft Windows [\xb9\xf6\xc0\xfc 10.0.19045.4291]"});
  // An empty caption is an answer; a failed command is none.
  EXPECT_EQ(captionFrom(result(true, false, 0, "\r\n"), same), "");
  for (const CommandResult& r : failures(fixture("ver_en.txt"))) {
    EXPECT_EQ(captionFrom(r, same), std::nullopt);
  }
}

// ---- nbtstat -A ----

TEST(ParseNbtstat, WindowsOutputInEnglishAndKorean) {
  const NetbiosStatus en = parseNbtstat(fixture("nbtstat_en.txt"));
  EXPECT_EQ(en.names, (std::vector<NetbiosName>{{"DESKTOP-7QK2M1", 0x00, false},
                                                {"WORKGROUP", 0x00, true},
                                                {"DESKTOP-7QK2M1", 0x20, false}}));
  EXPECT_EQ(en.mac, "3C-52-82-1A-7F-09");

  // "MAC 주소" in CP949.
  const NetbiosStatus ko = parseNbtstat(fixture("nbtstat_ko.txt"));
  EXPECT_EQ(ko.names, (std::vector<NetbiosName>{{"RECEPTION-PC", 0x00, false},
                                                {"HOSPITAL", 0x00, true},
                                                {"RECEPTION-PC", 0x20, false},
                                                {"HOSPITAL", 0x1E, true}}));
  EXPECT_EQ(ko.mac, "00-E0-4C-68-12-AB");

  // "원무과-PC" in CP949, as the Korean console prints it.
  const NetbiosStatus hangul = parseNbtstat(fixture("nbtstat_ko_hangul_name.txt"));
  ASSERT_EQ(hangul.names.size(), 3u);
  EXPECT_EQ(hangul.names[0].name, "\xbf\xf8\xb9\xab\xb0\xfa-PC");
  EXPECT_EQ(hangul.mac, "00-E0-4C-68-12-AC");

  for (const char* file : {"nbtstat_host_not_found_en.txt", "nbtstat_host_not_found_ko.txt"}) {
    const NetbiosStatus none = parseNbtstat(fixture(file));
    EXPECT_TRUE(none.names.empty()) << file;
    EXPECT_EQ(none.mac, "") << file;
  }
}

TEST(ParseNbtstat, NameTableLines) {
  const struct {
    const char* what;
    std::string output;
    std::vector<NetbiosName> names;
  } cases[] = {
      {"filler blanks", "    NAS-01         <00>  UNIQUE      Registered\r\n",
       {{"NAS-01", 0x00, false}}},
      {"inner blank", "    FRONT DESK     <00>  UNIQUE      Registered\r\n",
       {{"FRONT DESK", 0x00, false}}},
      {"no status word", "    WorkGroup      <00>  UNIQUE\r\n", {{"WorkGroup", 0x00, false}}},
      {"a suffix in lower case", "    PC-7 <1e>  GROUP\r\n", {{"PC-7", 0x1E, true}}},
      {"line feeds only", "\n    PC-5           <00>  UNIQUE      Registered\n",
       {{"PC-5", 0x00, false}}},
      {"tabs", "\tPC-6\t<00>\tUNIQUE\r\n", {{"PC-6", 0x00, false}}},
      {"in order",
       "    PC-A <00>  UNIQUE\r\n    OFFICE <00>  GROUP\r\n    PC-B <20>  UNIQUE\r\n",
       {{"PC-A", 0x00, false}, {"OFFICE", 0x00, true}, {"PC-B", 0x20, false}}},
      // A name line has a name, a suffix in angle brackets and a type.
      // A blank name is an empty one.
      {"no name", "    <00>  UNIQUE\r\n", {{"", 0x00, false}}},
      {"nothing before the suffix", "<00>  UNIQUE\r\n", {}},
      {"another type", "    PC-8 <00>  OTHER\r\n", {}},
      {"no blank before the type", "    PC-9 <00>UNIQUE\r\n", {}},
      {"a suffix of one digit", "    PC-9 <0>  UNIQUE\r\n", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseNbtstat(c.output).names, c.names) << c.what;
  }
}

TEST(ParseNbtstat, TheMacLine) {
  struct Case {
    const char* text;
    const char* mac;
  } cases[] = {
      {"    MAC Address = 3c-52-82-1a-7f-09\r\n", "3C-52-82-1A-7F-09"},
      {"MAC Address = 00-11-22-33-44\r\n", ""},
      {"    MAC Address =\r\n00-11-22-33-44-55\r\n", ""},
      {"    MAC Address = 00-11-22-33-44-55\r\n    MAC Address = 00-11-22-33-44-66\r\n",
       "00-11-22-33-44-55"},
      {"    Address = 00-11-22-33-44-55\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNbtstat(c.text).mac, c.mac) << c.text;
}

TEST(NodeStatusFrom, OnlyACommandThatEndedWellAndPrintedATableCounts) {
  const std::string output = fixture("nbtstat_en.txt");
  auto ok = nodeStatusFrom(result(true, false, 0, output), same);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->names.size(), 3u);
  for (const CommandResult& r : failures(output)) {
    EXPECT_EQ(nodeStatusFrom(r, same), std::nullopt);
  }
  EXPECT_EQ(nodeStatusFrom(result(true, false, 0, fixture("nbtstat_host_not_found_ko.txt")), same),
            std::nullopt);
  // A MAC alone is a table.
  auto macOnly = nodeStatusFrom(result(true, false, 0, "    MAC Address = 00-11-22-33-44-55\r\n"), same);
  ASSERT_TRUE(macOnly);
  EXPECT_TRUE(macOnly->names.empty());
}

// Converts from the console's code page as a Korean Windows would.
TEST(NodeStatusFrom, EachNameIsConvertedFromTheConsoleCodePage) {
  std::vector<std::string> converted;
  auto korean = [&](const std::string& bytes) {
    converted.push_back(bytes);
    return bytes == "\xbf\xf8\xb9\xab\xb0\xfa-PC" ? std::string("원무과-PC") : bytes;
  };
  auto status =
      nodeStatusFrom(result(true, false, 0, fixture("nbtstat_ko_hangul_name.txt")), korean);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->names, (std::vector<NetbiosName>{{"원무과-PC", 0x00, false},
                                                     {"WORKGROUP", 0x00, true},
                                                     {"원무과-PC", 0x20, false}}));
  EXPECT_EQ(status->mac, "00-E0-4C-68-12-AC");
  // The names alone: the rest of the table is never converted.
  EXPECT_EQ(converted, (std::vector<std::string>{"\xbf\xf8\xb9\xab\xb0\xfa-PC", "WORKGROUP",
                                                 "\xbf\xf8\xb9\xab\xb0\xfa-PC"}));
}

// ---- ping ----

TEST(ParsePing, CapturedOutputs) {
  struct Case {
    const char* file;
    int replies;
    std::vector<int> times;
  } cases[] = {
      // 시간<1ms counts as 1. The statistics lines put a blank after "="
      // and add no time.
      {"ping_ko_reply4.txt", 4, {1, 2, 2, 2}},
      {"ping_ko_timeout.txt", 0, {}},
      {"ping_en_timeout.txt", 0, {}},
      {"ping_en_two_of_four.txt", 2, {3, 8}},
      {"ping_en_ttl_expired.txt", 0, {}},
      {"ping_en_unreachable.txt", 0, {}},
  };
  for (const Case& c : cases) {
    PingResult r = parsePing(fixture(c.file));
    EXPECT_EQ(r.replies, c.replies) << c.file;
    EXPECT_EQ(r.timesMs, c.times) << c.file;
  }
}

TEST(ParsePing, PatternEdges) {
  struct Case {
    const char* text;
    int replies;
    std::vector<int> times;
  } cases[] = {
      {"bytes=32 time=0.5ms ttl=64", 1, {0}},
      {"time=7 ms TTL=1", 1, {7}},       // blanks before "ms" are allowed
      {"time= 7ms TTL=1", 1, {}},        // not after "="
      {"TTL=TTL=5 Ttl=9 tTl=", 2, {}},   // any letter case; digits needed
      {"time<1ms time=4ms", 0, {1, 4}},  // replies and times apart
      {"=99999999999ms =3ms", 0, {3}},   // too large for an int
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    PingResult r = parsePing(c.text);
    EXPECT_EQ(r.replies, c.replies) << c.text;
    EXPECT_EQ(r.timesMs, c.times) << c.text;
  }
}

TEST(PingFrom, OutputAndErrorsOfAPingThatStarted) {
  PingResult r = pingFrom(result(true, false, 1, fixture("ping_en_two_of_four.txt"),
                                 "Reply from ::1: time=2ms TTL=64\r\n"));
  EXPECT_EQ(r.replies, 3);  // the exit status does not count
  EXPECT_EQ(r.timesMs, (std::vector<int>{3, 8, 2}));
  PingResult none = pingFrom(result(false, false, -1, ""));
  EXPECT_EQ(none.replies, 0);
  EXPECT_TRUE(none.timesMs.empty());
}

}  // namespace
}  // namespace lanvela::platform
