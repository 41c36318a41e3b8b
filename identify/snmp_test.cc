// The agent tests bind UDP port 161 on 127.0.0.x and start Debian's snmpd:
// they run inside the namespace of scripts/netns-run.sh (as root).
#include "identify/snmp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/env.h"
#include "platform/fixture_testing.h"
#include "platform/loopback_testing_posix.h"
#include "platform/udp_responder_testing_posix.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;
using platform::Env;
using platform::EnvWrapper;

// One BER element, with the short or the two-byte long length form.
std::string ber(uint8_t tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out += static_cast<char>(content.size());
  } else {
    out += '\x82';
    out += static_cast<char>(content.size() >> 8);
    out += static_cast<char>(content.size() & 0xFF);
  }
  return out + content;
}

const std::string kSysName = hex("06 08 2b06 0102 0101 0500");
const std::string kSysDescr = hex("06 08 2b06 0102 0101 0100");

std::string octets(const std::string& s) { return ber(0x04, s); }
std::string binding(const std::string& oid, const std::string& value) {
  return ber(0x30, oid + value);
}

struct Response {
  std::string version = hex("02 01 01");
  std::string community = octets("public");
  uint8_t pduTag = 0xA2;
  std::string requestId = hex("02 02 1234");
  std::string errors = hex("02 01 00 02 01 00");
  std::string bindings;
};

std::string response(const Response& r) {
  return ber(0x30, r.version + r.community +
                       ber(r.pduTag, r.requestId + r.errors +
                                         ber(0x30, r.bindings)));
}

std::string response(const std::string& bindings) {
  Response r;
  r.bindings = bindings;
  return response(r);
}

std::pair<std::string, std::string> namesOf(const std::string& packet) {
  auto bindings = decodeSnmpGetResponse(packet, 0x1234);
  EXPECT_TRUE(bindings) << "not decoded";
  return bindings ? snmpNamesOf(*bindings) : std::pair<std::string, std::string>();
}

using Names = std::pair<std::string, std::string>;

TEST(SnmpGetRequest, SystemObjectsForTheCommunityPublic) {
  EXPECT_EQ(encodeSnmpGet("public", 0x1234,
                          {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.1.0"}),
            hex("30 35"
                "   02 01 01"                    // version 2c
                "   04 06 7075626c6963"          // "public"
                "   a0 28"                       // GetRequest
                "      02 02 1234"               // request id
                "      02 01 00   02 01 00"      // error status and index
                "      30 1c"
                "         30 0c 06 08 2b06010201010500 05 00"
                "         30 0c 06 08 2b06010201010100 05 00"));
}

TEST(SnmpGetRequest, RequestIdAsTheShortestInteger) {
  const struct {
    int32_t id;
    std::string tlv;
  } cases[] = {
      {0, hex("02 01 00")},
      {127, hex("02 01 7f")},
      {128, hex("02 02 0080")},
      {0x7FFFFFFF, hex("02 04 7fffffff")},
      {-1, hex("02 01 ff")},
      {-129, hex("02 02 ff7f")},
      {INT32_MIN, hex("02 04 80000000")},
  };
  for (const auto& c : cases) {
    std::string packet = encodeSnmpGet("public", c.id, {"1.3.6.1.2.1.1.5.0"});
    // Message header (2), version (3), community (8), PDU header (2).
    EXPECT_EQ(packet.substr(15, c.tlv.size()), c.tlv) << c.id;
  }
}

TEST(SnmpGetRequest, ObjectIdentifiers) {
  const struct {
    const char* oid;
    std::string tlv;
  } cases[] = {
      {"1.3.6.1.4.1.2021.10.1.3.1", hex("06 0b 2b06010401 8f65 0a010301")},
      {".1.3.6.1.2.1.1.5.0", hex("06 08 2b06010201010500")},
      {"2.999.3", hex("06 03 8837 03")},
      {"1.3.4294967295", hex("06 06 2b 8fffffff7f")},
  };
  for (const auto& c : cases) {
    std::string packet = encodeSnmpGet("public", 1, {c.oid});
    EXPECT_NE(packet.find(c.tlv + hex("05 00")), std::string::npos) << c.oid;
  }
  for (const char* bad : {"", "1", "1.", ".", "3.1", "1.40", "1..3", "1.3.x",
                          "1.3.-6", "1.3.4294967296", "1.3 .6"}) {
    EXPECT_EQ(encodeSnmpGet("public", 1, {bad}), "") << bad;
  }
}

TEST(SnmpGetRequest, AtMostSixtyIdentifiersWithLongLengths) {
  std::vector<std::string_view> oids(60, "1.3.6.1.4.1.2021.10.1.3.1");
  std::string packet = encodeSnmpGet("public", 1, oids);
  ASSERT_GT(packet.size(), 4u);
  EXPECT_EQ(packet.substr(0, 2), hex("30 82"));
  EXPECT_EQ((static_cast<uint8_t>(packet[2]) << 8 | static_cast<uint8_t>(packet[3])),
            static_cast<int>(packet.size()) - 4);
  oids.push_back("1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(encodeSnmpGet("public", 1, oids), "");
}

TEST(SnmpGetResponse, BindingsInTheOrderOfTheAnswer) {
  auto bindings = decodeSnmpGetResponse(
      response(binding(kSysName, octets("nas-01")) +
               binding(kSysDescr, octets("Linux nas 5.10")) +
               binding(hex("06 08 2b06010201010300"), hex("43 03 01e240"))),
      0x1234);
  ASSERT_TRUE(bindings);
  ASSERT_EQ(bindings->size(), 3u);
  EXPECT_EQ((*bindings)[0].oid, "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ((*bindings)[0].type, 0x04);
  EXPECT_EQ((*bindings)[0].value, "nas-01");
  EXPECT_EQ((*bindings)[1].oid, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ((*bindings)[1].value, "Linux nas 5.10");
  EXPECT_EQ((*bindings)[2].oid, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ((*bindings)[2].type, 0x43);  // TimeTicks
  EXPECT_EQ((*bindings)[2].value, "");
}

TEST(SnmpGetResponse, NamesByIdentifierAndType) {
  const std::string descr = binding(kSysDescr, octets("RICOH MP C3004"));
  const struct {
    const char* what;
    std::string bindings;
    Names names;
  } cases[] = {
      {"sysDescr before sysName",
       descr + binding(kSysName, octets("printer-2f")),
       {"printer-2f", "RICOH MP C3004"}},
      {"noSuchObject for sysName", binding(kSysName, hex("80 00")) + descr,
       {"", "RICOH MP C3004"}},
      {"noSuchInstance for sysName", binding(kSysName, hex("81 00")) + descr,
       {"", "RICOH MP C3004"}},
      {"empty sysName", binding(kSysName, octets("")) + descr,
       {"", "RICOH MP C3004"}},
      {"sysDescr ending in CR LF and blanks",
       binding(kSysName, octets(" nas ")) +
           binding(kSysDescr, octets("Synology DS220+\r\n  ")),
       {"nas", "Synology DS220+"}},
      {"sysDescr of blanks only", binding(kSysDescr, octets(" \t\r\n ")),
       {"", ""}},
      {"a later binding replaces an earlier one",
       binding(kSysName, octets("first")) + binding(kSysName, octets("second")),
       {"second", ""}},
      {"values of other types are ignored",
       binding(kSysName, hex("02 01 05")) + binding(kSysDescr, hex("05 00")),
       {"", ""}},
      {"other objects are ignored",
       binding(hex("06 08 2b06010201010400"), octets("admin@example")),
       {"", ""}},
      {"bytes are kept as they are",
       binding(kSysName, octets("\xbf\xf8\xb9\xab\xb0\xfa")),
       {"\xbf\xf8\xb9\xab\xb0\xfa", ""}},
      {"no bindings", "", {"", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(response(c.bindings)), c.names) << c.what;
  }
}

TEST(SnmpGetResponse, LongLengthsAndAnErrorStatus) {
  // A 300-byte description needs the long length form, up to four bytes.
  const std::string text(300, 'd');
  EXPECT_EQ(namesOf(response(binding(kSysDescr, octets(text)))),
            Names("", text));
  const std::string four = ber(
      0x30, kSysDescr + hex("04 84 00000003") + "abc");
  EXPECT_EQ(namesOf(response(four)), Names("", "abc"));

  Response tooBig;
  tooBig.errors = hex("02 01 01 02 01 00");
  tooBig.bindings = binding(kSysName, hex("05 00"));
  auto bindings = decodeSnmpGetResponse(response(tooBig), 0x1234);
  ASSERT_TRUE(bindings);
  EXPECT_EQ(namesOf(response(tooBig)), Names("", ""));
}

TEST(SnmpGetResponse, NestedValuesUpToTheDepthLimit) {
  const std::string allowed =
      ber(0x30, ber(0x30, ber(0x30, hex("02 01 00"))));
  EXPECT_EQ(namesOf(response(binding(kSysName, allowed) +
                             binding(kSysDescr, octets("ok")))),
            Names("", "ok"));
}

TEST(SnmpGetResponse, MalformedOrForeignPacketsFail) {
  const std::string good = binding(kSysName, octets("nas"));
  const std::string goodPacket = response(good);
  std::vector<std::pair<const char*, std::string>> cases;
  auto add = [&](const char* what, auto change) {
    Response r;
    r.bindings = good;
    change(r);
    cases.push_back({what, response(r)});
  };
  add("another request id", [](Response& r) { r.requestId = hex("02 02 1235"); });
  add("a request id of nine bytes",
      [](Response& r) { r.requestId = hex("02 09 000000000000001234"); });
  add("an empty request id", [](Response& r) { r.requestId = hex("02 00"); });
  add("a GetRequest", [](Response& r) { r.pduTag = 0xA0; });
  add("a Report", [](Response& r) { r.pduTag = 0xA8; });
  add("version 1", [](Response& r) { r.version = hex("02 01 00"); });
  add("version 3", [](Response& r) { r.version = hex("02 01 03"); });
  add("no community", [](Response& r) { r.community = ""; });
  add("a binding of three elements", [](Response& r) {
    r.bindings = ber(0x30, kSysName + octets("a") + octets("b"));
  });
  add("a binding without a value",
      [](Response& r) { r.bindings = ber(0x30, kSysName); });
  add("a value in place of the identifier", [](Response& r) {
    r.bindings = ber(0x30, octets("x") + octets("y"));
  });
  add("an identifier cut inside a sub-identifier", [](Response& r) {
    r.bindings = binding(hex("06 03 2b0683"), octets("nas"));
  });
  add("an empty identifier",
      [](Response& r) { r.bindings = binding(hex("06 00"), octets("nas")); });
  add("a padded sub-identifier", [](Response& r) {
    r.bindings = binding(hex("06 04 2b06 8001"), octets("nas"));
  });
  add("a sub-identifier past 32 bits", [](Response& r) {
    r.bindings = binding(hex("06 07 2b06 9080808000"), octets("nas"));
  });
  add("too deep nesting", [](Response& r) {
    std::string v = hex("02 01 00");
    for (int i = 0; i < 4; ++i) v = ber(0x30, v);
    r.bindings = binding(kSysName, v);
  });
  add("much too deep nesting", [](Response& r) {
    std::string v = hex("05 00");
    for (int i = 0; i < 200; ++i) v = ber(0x30, v);
    r.bindings = binding(kSysName, v);
  });
  // The bytes it claims exist, but in the next binding.
  add("an identifier longer than its binding", [&](Response& r) {
    r.bindings = hex("30 05 06 08 2b0601") + good;
  });
  add("a binding longer than its list", [&](Response& r) {
    r.bindings = hex("30 7f") + good.substr(2);
  });
  add("an indefinite length on a value",
      [](Response& r) { r.bindings = binding(kSysName, hex("05 80")); });
  add("a broken constructed value", [](Response& r) {
    r.bindings = binding(kSysName, hex("30 03 02 05 00"));
  });

  // Length faults, written out byte by byte.
  cases.push_back({"a message longer than the packet",
                   hex("30 7f 020101") + goodPacket.substr(5)});
  cases.push_back({"an indefinite length",
                   hex("30 80") + goodPacket.substr(2) + hex("0000")});
  cases.push_back({"a length of five bytes",
                   hex("30 85 00000000") + goodPacket.substr(1)});
  cases.push_back({"a long length cut short",
                   hex("30 84 0000")});
  cases.push_back({"a multi-byte tag", hex("3f 01 02")});
  cases.push_back({"a byte after the message", goodPacket + hex("00")});
  cases.push_back({"two messages", goodPacket + goodPacket});
  cases.push_back({"an empty packet", ""});

  for (const auto& [what, packet] : cases) {
    EXPECT_FALSE(decodeSnmpGetResponse(packet, 0x1234)) << what;
  }
  ASSERT_TRUE(decodeSnmpGetResponse(goodPacket, 0x1234));
  for (size_t n = 0; n < goodPacket.size(); ++n) {
    EXPECT_FALSE(decodeSnmpGetResponse(goodPacket.substr(0, n), 0x1234))
        << "cut at " << n;
  }
}

TEST(SnmpGetResponse, AnswerOfDebianSnmpd) {
  // Captured from snmpd 5.9 for the request of SystemObjectsForTheCommunityPublic.
  auto bindings =
      decodeSnmpGetResponse(fixture("snmpd_get_response.bin"), 0x1234);
  ASSERT_TRUE(bindings);
  EXPECT_EQ(snmpNamesOf(*bindings),
            Names("lanvela-test-nas", "Lanvela NAS OS 7.2 (x86_64)"));
  EXPECT_FALSE(decodeSnmpGetResponse(fixture("snmpd_get_response.bin"), 0x1235));
}

// --- against agents on loopback ---

// Records the datagrams the probe asks the platform to exchange.
class RecordingEnv : public EnvWrapper {
 public:
  RecordingEnv() : EnvWrapper(Env::Default()) {}
  std::optional<std::string> UdpRequest(const std::string& ip, int port,
                                        const std::string& payload,
                                        int timeout_ms,
                                        const platform::DatagramCheck& accept) override {
    calls.push_back({ip, port, payload, timeout_ms});
    return EnvWrapper::UdpRequest(ip, port, payload, timeout_ms, accept);
  }
  struct Call {
    std::string ip;
    int port;
    std::string payload;
    int timeout;
  };
  std::vector<Call> calls;
};

// Debian's snmpd on ip:161 with a configuration of its own, in a temporary
// folder, for as long as the object lives.
class Snmpd {
 public:
  explicit Snmpd(const std::string& ip) : ip_(ip) {
    char tmpl[] = "/tmp/lanvela-snmpd-XXXXXX";
    dir_ = ::mkdtemp(tmpl) ? tmpl : "";
    if (dir_.empty()) return;
    std::ofstream(dir_ + "/snmpd.conf")
        << "rocommunity public 127.0.0.0/8\n"
           "sysName lanvela-test-nas\n"
           "sysDescr Lanvela NAS OS 7.2 (x86_64)\n"
           "sysLocation server room\n"
           "master agentx\n"
           "agentXSocket "
        << dir_ << "/agentx\n";
    std::vector<std::string> args = {
        "/usr/sbin/snmpd", "-f", "-C", "-c", dir_ + "/snmpd.conf", "-I",
        "-smux", "-Lf", dir_ + "/snmpd.log", "udp:" + ip + ":161"};
    std::vector<std::string> vars = {"MIBS=",
                                     "SNMP_PERSISTENT_DIR=" + dir_ + "/persist",
                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(),
                      envp.data()) != 0) {
      pid_ = -1;
    }
  }
  ~Snmpd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Whether it answers within a few seconds.
  bool ready() {
    if (pid_ <= 0) return false;
    for (int i = 0; i < 40; ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (!snmpQuery(ip_).first.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string log() const {
    std::ifstream in(dir_ + "/snmpd.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string ip_, dir_;
  pid_t pid_ = -1;
};

TEST(SnmpQuery, DebianSnmpdGivesItsNameAndDescription) {
  ASSERT_TRUE(fs::exists("/usr/sbin/snmpd")) << "the package snmpd is needed";
  Snmpd agent("127.0.0.41");
  ASSERT_TRUE(agent.ready()) << agent.log();

  RecordingEnv recording;
  std::pair<std::string, std::string> names;
  {
    platform::ScopedEnvForTesting installed(&recording);
    names = snmpQuery("127.0.0.41");
  }
  EXPECT_EQ(names, Names("lanvela-test-nas", "Lanvela NAS OS 7.2 (x86_64)"));
  ASSERT_EQ(recording.calls.size(), 1u);
  EXPECT_EQ(recording.calls[0].ip, "127.0.0.41");
  EXPECT_EQ(recording.calls[0].port, 161);
  EXPECT_EQ(recording.calls[0].timeout, 1200);
}

TEST(SnmpQuery, RequestIdsDiffer) {
  RecordingEnv recording;
  {
    platform::ScopedEnvForTesting installed(&recording);
    for (int i = 0; i < 4; ++i) snmpQuery("127.0.0.42");  // nothing listens
  }
  ASSERT_EQ(recording.calls.size(), 4u);
  bool differs = false;
  for (const auto& c : recording.calls) {
    differs |= c.payload != recording.calls[0].payload;
  }
  EXPECT_TRUE(differs);
}

TEST(SnmpQuery, NoAnswerCostsOneWaitAndNoSecondRequest) {
  // A UDP socket on ip:161 that answers none.
  platform::testing::ScriptedUdp agent("127.0.0.43", 161, [](const std::string&) {
    return std::vector<platform::testing::ScriptedUdp::Reply>{};
  });
  ASSERT_EQ(agent.error(), "");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(snmpQuery("127.0.0.43"), Names("", ""));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(1150));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(agent.received().size(), 1u);
}

// A UDP socket on ip:161 that answers each request with the datagrams of
// its script, each after its pause.
class ScriptedAgent {
 public:
  enum class Send { kAnswer, kWrongId, kGarbage };
  struct Step {
    int pauseMs;
    Send send;
  };

  ScriptedAgent(const char* ip, std::vector<Step> script)
      : script_(std::move(script)),
        peer_(ip, 161, [this](const std::string& request) { return answer(request); }) {}
  const std::string& error() const { return peer_.error(); }
  int requests() { return static_cast<int>(peer_.received().size()); }

 private:
  std::vector<platform::testing::ScriptedUdp::Reply> answer(const std::string& request) const {
    // Message header (2), version (3), community (8), PDU header (2),
    // then the request id.
    if (request.size() < 17) return {};
    const std::string id = request.substr(15, 2 + static_cast<uint8_t>(request[16]));
    std::vector<platform::testing::ScriptedUdp::Reply> out;
    for (const Step& step : script_) {
      Response r;
      r.requestId = id;
      if (step.send == Send::kWrongId) r.requestId.back() ^= 0x55;
      r.bindings = binding(kSysName, octets("late-nas")) +
                   binding(kSysDescr, octets("Late NAS OS"));
      out.push_back({step.pauseMs, step.send == Send::kGarbage ? hex("30 03 02 01") : response(r)});
    }
    return out;
  }

  const std::vector<Step> script_;
  platform::testing::ScriptedUdp peer_;
};

TEST(SnmpQuery, AnAnswerAfterOtherDatagramsWithinTheWaitCounts) {
  using Send = ScriptedAgent::Send;
  const struct {
    const char* what;
    const char* ip;
    std::vector<ScriptedAgent::Step> script;
    Names want;
  } cases[] = {
      {"another request id, then the answer", "127.0.0.44",
       {{0, Send::kWrongId}, {200, Send::kAnswer}}, Names("late-nas", "Late NAS OS")},
      {"garbage, another id, then the answer", "127.0.0.45",
       {{0, Send::kGarbage}, {150, Send::kWrongId}, {150, Send::kGarbage},
        {150, Send::kAnswer}},
       Names("late-nas", "Late NAS OS")},
      // Skipped datagrams do not extend the 1.2 seconds.
      {"garbage until past the wait, then the answer", "127.0.0.46",
       {{0, Send::kGarbage}, {400, Send::kGarbage}, {400, Send::kWrongId},
        {400, Send::kGarbage}, {400, Send::kAnswer}},
       Names("", "")},
  };
  for (const auto& c : cases) {
    ScriptedAgent agent(c.ip, c.script);
    ASSERT_EQ(agent.error(), "");
    EXPECT_EQ(snmpQuery(c.ip), c.want) << c.what;
    EXPECT_EQ(agent.requests(), 1) << c.what;
  }
}

}  // namespace
}  // namespace lanvela
