// The probe against Debian's avahi-daemon (0.8), started by the test as a
// device in a network namespace of its own (private /run, host name and
// mounts), joined to the test's namespace, that of scripts/netns-run.sh, by
// a veth pair: 10.77.1.1 here, 10.77.1.2 on the device's eth0. Needs root.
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
#include <mutex>
#include <thread>

#include "identify/mdns.h"
#include "platform/env.h"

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

}  // namespace
}  // namespace lanvela
