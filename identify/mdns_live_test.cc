// The probe against Debian's avahi-daemon (0.8), started by the test as a
// device in a network namespace of its own (private /run, host name and
// mounts), joined to the test's namespace, that of scripts/netns-run.sh, by
// a veth pair: 10.77.1.1 here, 10.77.1.2 on the device's eth0; and against
// a scripted responder on the loopback for what avahi does not do. Needs
// root.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "identify/mdns.h"
#include "platform/env.h"
#include "platform/loopback_testing_posix.h"
#include "platform/udp_responder_testing_posix.h"

extern char** environ;

namespace lanvela {
namespace {

namespace fs = std::filesystem;
using platform::Env;
using platform::EnvWrapper;

constexpr const char* kDeviceIp = "10.77.1.2";

// Runs a program to its end; its exit status, -1 when it did not start.
int run(std::vector<std::string> args, pid_t* started = nullptr,
        const std::string& log = "") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (started) {
    // A process group of its own, ended as a whole.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  if (started) {
    *started = pid;
    return 0;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const kDeviceScript = R"(
  i=0
  until ip link show eth0 >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 200 ] || exit 1; sleep 0.05
  done
  ip link set lo up && ip addr add 10.77.1.2/24 dev eth0 && ip link set eth0 up &&
  mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon &&
  mount --bind "$1/services" /etc/avahi/services &&
  hostname lv-office-printer &&
  exec avahi-daemon -f "$1/avahi.conf" --no-drop-root --no-chroot --no-rlimits
)";

// avahi-daemon as the device "lv-office-printer" for the life of the object.
class AvahiDevice {
 public:
  AvahiDevice() {
    char tmpl[] = "/tmp/lvmdns-XXXXXX";
    dir_ = ::mkdtemp(tmpl) ? tmpl : "";
    if (dir_.empty()) return;
    fs::create_directory(dir_ + "/services");
    std::ofstream(dir_ + "/avahi.conf") << "[server]\n"
                                           "host-name=lv-office-printer\n"
                                           "use-ipv4=yes\n"
                                           "use-ipv6=no\n"
                                           "allow-interfaces=eth0\n"
                                           "enable-dbus=no\n"
                                           "ratelimit-interval-usec=1000000\n"
                                           "ratelimit-burst=1000\n"
                                           "[wide-area]\n"
                                           "enable-wide-area=no\n"
                                           "[publish]\n"
                                           "publish-hinfo=no\n"
                                           "publish-workstation=no\n";
    service("ipp", "Lanvela Office Printer", "_ipp._tcp", 631,
            {"txtvers=1", "rp=ipp/print", "ty=Lanvela LaserWriter 4200dn",
             "product=(Lanvela LaserWriter 4200)", "usb_MFG=Lanvela",
             "usb_MDL=LaserWriter 4200dn"});
    service("raw", "Lanvela Office Printer", "_pdl-datastream._tcp", 9100, {});
    service("web", "Lanvela Office Printer", "_http._tcp", 80, {"path=/"});
    service("ssh", "lv-office-printer", "_ssh._tcp", 22, {});
    service("info", "lv-office-printer", "_device-info._tcp", 0, {"model=LW4200"});

    if (run({"unshare", "--net", "--mount", "--uts", "--", "sh", "-c", kDeviceScript, "sh",
             dir_},
            &pid_, dir_ + "/avahi.log") != 0) {
      pid_ = -1;
      return;
    }
    linked_ = run({"ip", "link", "add", "lvmdns0", "type", "veth", "peer", "name", "eth0",
                   "netns", std::to_string(pid_)}) == 0 &&
              run({"ip", "addr", "add", "10.77.1.1/24", "dev", "lvmdns0"}) == 0 &&
              run({"ip", "link", "set", "lvmdns0", "up"}) == 0;
  }
  ~AvahiDevice() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    // The device's end went with its namespace; this end goes with it.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Whether it answers with its services established, within 15 seconds.
  bool ready() {
    if (pid_ <= 0 || !linked_) return false;
    for (int i = 0; i < 60; ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      MdnsInfo info = mdnsQuery(kDeviceIp);
      if (!info.model.empty() && info.services.size() == 5) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  std::string log() const {
    std::ifstream in(dir_ + "/avahi.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  void service(const std::string& file, const std::string& name, const std::string& type,
               int port, const std::vector<std::string>& txt) {
    std::ofstream out(dir_ + "/services/" + file + ".service");
    out << "<?xml version=\"1.0\" standalone='no'?>\n"
           "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
           "<service-group><name>"
        << name << "</name><service><type>" << type << "</type><port>" << port << "</port>";
    for (const std::string& t : txt) out << "<txt-record>" << t << "</txt-record>";
    out << "</service></service-group>\n";
  }

  std::string dir_;
  pid_t pid_ = -1;
  bool linked_ = false;
};

// Records the datagrams the probe asks the platform to exchange.
class RecordingEnv : public EnvWrapper {
 public:
  RecordingEnv() : EnvWrapper(Env::Default()) {}
  std::optional<std::string> UdpRequest(const std::string& ip, int port,
                                        const std::string& payload, int timeout_ms,
                                        const platform::DatagramCheck& accept) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      calls.push_back({ip, port, payload, timeout_ms});
    }
    return EnvWrapper::UdpRequest(ip, port, payload, timeout_ms, accept);
  }
  struct Call {
    std::string ip;
    int port;
    std::string payload;
    int timeout;
  };
  std::mutex mu;
  std::vector<Call> calls;
};

// The question section of a query, its id left out.
std::string questionsOf(const std::string& query) { return query.substr(2); }

const std::vector<std::string> kServices = {"_ipp._tcp", "_pdl-datastream._tcp", "_http._tcp",
                                            "_ssh._tcp", "_device-info._tcp"};

bool sameServices(std::vector<std::string> got) {
  std::vector<std::string> want = kServices;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  return got == want;
}

class MdnsQuery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { device_ = new AvahiDevice(); }
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
  }
  static AvahiDevice* device_;
};
AvahiDevice* MdnsQuery::device_ = nullptr;

TEST_F(MdnsQuery, AvahiGivesItsNameServicesAndModel) {
  ASSERT_EQ(::access("/usr/sbin/avahi-daemon", X_OK), 0) << "the package avahi-daemon is needed";
  ASSERT_TRUE(device_->ready()) << device_->log();

  RecordingEnv recording;
  MdnsInfo info;
  {
    platform::ScopedEnvForTesting installed(&recording);
    info = mdnsQuery(kDeviceIp);
  }
  EXPECT_EQ(info.name, "lv-office-printer");
  EXPECT_TRUE(sameServices(info.services)) << ::testing::PrintToString(info.services);
  EXPECT_EQ(info.maker, "Lanvela");
  EXPECT_EQ(info.model, "Lanvela LaserWriter 4200dn");

  // Its own name, its types, then the printer's instances first; every
  // query to the device's port 5353 and bounded on its own.
  ASSERT_GE(recording.calls.size(), 3u);
  EXPECT_LE(recording.calls.size(), 2u + 2 * 5);
  EXPECT_EQ(questionsOf(recording.calls[0].payload),
            questionsOf(encodeDnsQuery(0, {{"2.1.77.10.in-addr.arpa", kDnsTypePtr}})));
  EXPECT_EQ(questionsOf(recording.calls[1].payload),
            questionsOf(encodeDnsQuery(0, {{"_services._dns-sd._udp.local", kDnsTypePtr}})));
  EXPECT_EQ(questionsOf(recording.calls[2].payload),
            questionsOf(encodeDnsQuery(0, {{"_ipp._tcp.local", kDnsTypePtr}})));
  for (const auto& call : recording.calls) {
    EXPECT_EQ(call.ip, kDeviceIp);
    EXPECT_EQ(call.port, 5353);
    EXPECT_GT(call.timeout, 0);
    EXPECT_LE(call.timeout, 700);
    // Each its own id; only an answer echoing it is taken.
    EXPECT_NE(call.payload.substr(0, 2), std::string(2, '\0'));
  }
}

TEST_F(MdnsQuery, ManyThreadsAtOnce) {
  ASSERT_TRUE(device_->ready()) << device_->log();
  std::vector<MdnsInfo> infos(8);
  std::vector<std::thread> threads;
  for (MdnsInfo& info : infos) {
    threads.emplace_back([&info] { info = mdnsQuery(kDeviceIp); });
  }
  for (std::thread& t : threads) t.join();
  for (const MdnsInfo& info : infos) {
    EXPECT_EQ(info.name, "lv-office-printer");
    EXPECT_TRUE(sameServices(info.services));
    EXPECT_EQ(info.model, "Lanvela LaserWriter 4200dn");
  }
}

TEST_F(MdnsQuery, WithoutAResponderTwoQueriesAndNothing) {
  const struct {
    const char* what;
    const char* ip;
    size_t calls;
  } cases[] = {
      {"a closed port", "127.0.0.51", 2},
      {"no host there", "10.77.1.3", 2},
      {"a device that does not speak mDNS", "10.77.1.1", 2},
      {"not an IPv4 address", "lv-office-printer.local", 0},
  };
  for (const auto& c : cases) {
    RecordingEnv recording;
    MdnsInfo info;
    {
      platform::ScopedEnvForTesting installed(&recording);
      info = mdnsQuery(c.ip);
    }
    EXPECT_TRUE(info.empty()) << c.what;
    EXPECT_EQ(recording.calls.size(), c.calls) << c.what;
  }
}

// --- a scripted responder on the loopback ---

std::string u16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

std::string wire(std::string_view dotted) {
  std::string out;
  while (!dotted.empty()) {
    const size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    out += static_cast<char>(label.size());
    out += label;
    dotted = dot == std::string_view::npos ? "" : dotted.substr(dot + 1);
  }
  return out + '\0';
}

std::string rr(const std::string& name, uint16_t type, const std::string& body) {
  return wire(name) + u16(type) + u16(1) + std::string("\0\0\0\x0a", 4) +
         u16(static_cast<uint16_t>(body.size())) + body;
}
std::string ptrRr(const std::string& name, const std::string& target) {
  return rr(name, kDnsTypePtr, wire(target));
}
std::string txtRr(const std::string& name, const std::vector<std::string>& strings) {
  std::string body;
  for (const std::string& t : strings) body += static_cast<char>(t.size()) + t;
  return rr(name, kDnsTypeTxt, body.empty() ? std::string(1, '\0') : body);
}

// Answers the queries it knows (by their question section) with the
// records given, each after a copy under another id; other queries get
// nothing. Records what it was asked.
class ScriptedResponder {
 public:
  struct Answer {
    std::vector<DnsQuestion> questions;
    std::vector<std::string> records;
  };
  ScriptedResponder(const char* ip, std::vector<Answer> answers)
      : answers_(replies(answers)), peer_(ip, 5353, [this](const std::string& query) {
          return answer(query);
        }) {}
  const std::string& error() const { return peer_.error(); }
  // The question sections asked, in order.
  std::vector<std::string> asked() {
    std::vector<std::string> questions;
    for (const std::string& q : peer_.received())
      if (q.size() >= 12) questions.push_back(q.substr(12));
    return questions;
  }

 private:
  using Replies = std::map<std::string, std::string>;  // question section: the rest

  static Replies replies(const std::vector<Answer>& answers) {
    Replies out;
    for (const Answer& a : answers) {
      const std::string q = encodeDnsQuery(0, a.questions).substr(12);
      // The counts: questions, then answers.
      std::string& body = out[q];
      body = u16(static_cast<uint16_t>(a.questions.size())) +
             u16(static_cast<uint16_t>(a.records.size())) + u16(0) + u16(0) + q;
      for (const std::string& r : a.records) body += r;
    }
    return out;
  }

  std::vector<platform::testing::ScriptedUdp::Reply> answer(const std::string& query) const {
    if (query.size() < 12) return {};
    auto it = answers_.find(query.substr(12));
    if (it == answers_.end()) return {};
    std::vector<platform::testing::ScriptedUdp::Reply> out;
    for (bool foreign : {true, false}) {
      std::string id = query.substr(0, 2);
      if (foreign) id[1] ^= 0x01;
      out.push_back({0, id + u16(0x8400) + it->second});
    }
    return out;
  }

  const Replies answers_;
  platform::testing::ScriptedUdp peer_;
};

std::string questionOf(const std::string& name, uint16_t type) {
  return encodeDnsQuery(0, {{name, type}}).substr(12);
}

// A computer in the manner of a Mac: many types, TXT records without a
// model, and its model under its own name in a type it does not list.
TEST(MdnsScripted, SixTypesAskedThenTheModelUnderItsOwnName) {
  const std::string services = "_services._dns-sd._udp.local";
  const std::vector<std::string> types = {"_ssh._tcp", "_sftp-ssh._tcp", "_rfb._tcp",
                                          "_smb._tcp", "_afpovertcp._tcp", "_http._tcp",
                                          "_companion-link._tcp", "_airplay._tcp",
                                          "_raop._tcp"};
  std::vector<ScriptedResponder::Answer> answers = {
      {{{"61.0.0.127.in-addr.arpa", kDnsTypePtr}},
       {ptrRr("61.0.0.127.in-addr.arpa", "Kims-MacBook-Pro.local")}},
      {{{"Kims-MacBook-Pro._device-info._tcp.local", kDnsTypeTxt}},
       {txtRr("Kims-MacBook-Pro._device-info._tcp.local", {"model=MacBookPro18,3", "osxvers=21"})}},
  };
  ScriptedResponder::Answer list{{{services, kDnsTypePtr}}, {}};
  for (const std::string& t : types) {
    list.records.push_back(ptrRr(services, t + ".local"));
    const std::string instance = "Kims MacBook Pro." + t + ".local";
    answers.push_back({{{t + ".local", kDnsTypePtr}}, {ptrRr(t + ".local", instance)}});
    answers.push_back({{{instance, kDnsTypeSrv}, {instance, kDnsTypeTxt}},
                       {txtRr(instance, {})}});
  }
  answers.push_back(list);
  ScriptedResponder responder("127.0.0.61", answers);
  ASSERT_EQ(responder.error(), "");

  MdnsInfo info = mdnsQuery("127.0.0.61");
  EXPECT_EQ(info.name, "Kims-MacBook-Pro");
  EXPECT_EQ(info.services, types);
  EXPECT_EQ(info.model, "MacBookPro18,3");
  EXPECT_EQ(info.maker, "");

  const std::vector<std::string> asked = responder.asked();
  std::vector<std::string> typesAsked;
  for (const std::string& t : types) {
    if (std::find(asked.begin(), asked.end(), questionOf(t + ".local", kDnsTypePtr)) !=
        asked.end()) {
      typesAsked.push_back(t);
    }
  }
  EXPECT_EQ(typesAsked, (std::vector<std::string>{"_smb._tcp", "_afpovertcp._tcp",
                                                  "_http._tcp", "_companion-link._tcp",
                                                  "_airplay._tcp", "_raop._tcp"}));
  // Its name, its types, six types and their instances, its own model.
  EXPECT_EQ(asked.size(), 2u + 6 + 6 + 1);
}

// Answers to its name and its types, then silence: the probe ends within
// its two seconds in all, each query within its own 0.7.
TEST(MdnsScripted, SilentTypesStopAtTheWholeLimit) {
  const std::string services = "_services._dns-sd._udp.local";
  ScriptedResponder responder(
      "127.0.0.62",
      {{{{"62.0.0.127.in-addr.arpa", kDnsTypePtr}},
        {ptrRr("62.0.0.127.in-addr.arpa", "quiet-box.local")}},
       {{{services, kDnsTypePtr}},
        {ptrRr(services, "_ipp._tcp.local"), ptrRr(services, "_ipps._tcp.local"),
         ptrRr(services, "_printer._tcp.local"), ptrRr(services, "_http._tcp.local"),
         ptrRr(services, "_smb._tcp.local")}}});
  ASSERT_EQ(responder.error(), "");
  RecordingEnv recording;
  MdnsInfo info;
  {
    platform::ScopedEnvForTesting installed(&recording);
    info = mdnsQuery("127.0.0.62");
  }
  EXPECT_EQ(info.name, "quiet-box");
  EXPECT_EQ(info.services.size(), 5u);
  EXPECT_EQ(info.model, "");
  int silentWaits = 0;
  ASSERT_GE(recording.calls.size(), 4u);
  for (size_t i = 2; i < recording.calls.size(); ++i) {
    EXPECT_LE(recording.calls[i].timeout, 700);
    silentWaits += recording.calls[i].timeout;
  }
  EXPECT_LE(silentWaits, 2000);
  // Three unanswered queries use up the time: 0.7, 0.7 and what is left.
  EXPECT_LE(recording.calls.size(), 2u + 3);
}

}  // namespace
}  // namespace lanvela
