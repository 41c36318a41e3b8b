// Runs inside the namespace of scripts/netns-run.sh: 127.0.0.128/25 drops
// SYNs, the rest of 127.0.0.0/24 is ordinary loopback.
#include "survey/sweep.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/settings.h"
#include "identify/ports.h"
#include "platform/env.h"
#include "survey/scan.h"

namespace lanvela {
namespace {

using platform::Env;
using platform::EnvWrapper;

platform::IPv4 ip(const std::string& text) { return platform::parseDottedIPv4(text).value(); }
Net24 net(const std::string& base) { return Net24::parse(base).value(); }

OpenPortMap portsAt(const std::map<std::string, std::vector<int>>& byText) {
  OpenPortMap open;
  for (const auto& [text, ports] : byText) open[ip(text)] = ports;
  return open;
}

// Tests never reach outside services.
class LoopbackSettings : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("LANVELA_PUBLIC_IP_URL", "http://127.0.0.1:9/", 1);
    ::setenv("LANVELA_ROUTE_PROBE", "127.0.0.1", 1);
    loadSettings();
  }
};
[[maybe_unused]] const auto* const kSettings =
    ::testing::AddGlobalTestEnvironment(new LoopbackSettings);

// A listening socket on a loopback address; closed with the object.
class Listener {
 public:
  Listener(const char* ip, int port, int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::listen(fd_, backlog) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Counts the connection attempts in flight and forwards them (or answers
// them itself when fake is set, sending nothing).
class CountingEnv : public EnvWrapper {
 public:
  using Answer = std::function<bool(const std::string&, int)>;
  explicit CountingEnv(Answer fake = nullptr, int delayMs = 0)
      : EnvWrapper(Env::Default()), fake_(std::move(fake)), delayMs_(delayMs) {}

  bool TcpConnect(const platform::IPv4& address, int port, int timeoutMs) override {
    const std::string ip = platform::dottedText(address);
    int now = ++inFlight_;
    int seen = maxInFlight_.load();
    while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      probes_.push_back(ip + ":" + std::to_string(port));
    }
    bool open;
    if (fake_) {
      if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      open = fake_(ip, port);
    } else {
      open = target()->TcpConnect(address, port, timeoutMs);
    }
    --inFlight_;
    return open;
  }

  int maxInFlight() const { return maxInFlight_; }
  std::vector<std::string> probes() {
    std::lock_guard<std::mutex> lock(mu_);
    return probes_;
  }

 private:
  Answer fake_;
  int delayMs_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::mutex mu_;
  std::vector<std::string> probes_;
};

using Installed = platform::ScopedEnvForTesting;

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::set<std::string> everyProbe(const std::string& base) {
  std::set<std::string> all;
  for (int n = 1; n <= kHostCount; ++n)
    for (int port : kSurveyPorts)
      all.insert(base + "." + std::to_string(n) + ":" + std::to_string(port));
  return all;
}

// What a survey reported as progress, from whichever thread reported it.
class ProgressLog {
 public:
  ProgressFn fn() {
    return [this](int p) {
      std::lock_guard<std::mutex> lock(mu_);
      values_.push_back(p);
    };
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mu_);
    return values_;
  }

 private:
  std::mutex mu_;
  std::vector<int> values_;
};

TEST(Sweep, FindsTheOpenPortsOfRealLoopbackDevices) {
  // The namespace this test needs: a dropped SYN times out, not refused.
  ASSERT_FALSE(Env::Default()->TcpConnect(ip("127.0.0.200"), 1, 200));
  Listener probe("127.0.0.200", 1);
  ASSERT_TRUE(probe.ok());
  ASSERT_FALSE(Env::Default()->TcpConnect(ip("127.0.0.200"), 1, 300))
      << "run inside scripts/netns-run.sh (SYNs to 127.0.0.128/25 dropped)";

  Listener web("127.0.0.5", 80), tls("127.0.0.5", 443), other("127.0.0.5", 8443);
  Listener lpr("127.0.0.6", 515), raw("127.0.0.6", 9100);
  Listener silent("127.0.0.200", 80);  // never answers: SYN dropped
  // Accepts only after more than 350 ms: its queue of one is full, so the
  // system drops SYNs until the queued connection is taken, after the sweep.
  Listener late("127.0.0.7", 8080, 0);
  ASSERT_TRUE(web.ok() && tls.ok() && other.ok() && lpr.ok() && raw.ok() &&
              silent.ok() && late.ok());
  ASSERT_TRUE(Env::Default()->TcpConnect(ip("127.0.0.7"), 8080, 300));
  ASSERT_FALSE(Env::Default()->TcpConnect(ip("127.0.0.7"), 8080, 300));

  CountingEnv counting;
  Installed installed(&counting);
  ProgressLog log;
  OpenPortMap open = sweep(net("127.0.0"), log.fn());
  // Taken only now: on a loaded machine the sweep may reach the address
  // late, and a connection taken earlier would let its probe in.
  if (int c = ::accept(late.fd(), nullptr, nullptr); c >= 0) ::close(c);

  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(sorted(open[ip("127.0.0.5")]), (std::vector<int>{80, 443}));
  EXPECT_EQ(sorted(open[ip("127.0.0.6")]), (std::vector<int>{515, 9100}));

  auto probes = counting.probes();
  EXPECT_EQ(probes.size(), 4318u);
  EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
            everyProbe("127.0.0"));
  // Half the addresses never answer, so the limit is reached but not passed.
  EXPECT_LE(counting.maxInFlight(), kMaxInFlight);
  EXPECT_GE(counting.maxInFlight(), kMaxInFlight - 10);

  std::vector<int> progress = log.values();
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.back(), 95);
  EXPECT_GE(progress.front(), 0);
}

TEST(Sweep, PortListsFollowTheOrderProbesFinish) {
  // Port 22 answers after port 80 although it is probed first.
  CountingEnv fake([](const std::string& ip, int port) {
    if (ip != "10.1.2.3") return false;
    if (port == 22) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return port == 22 || port == 80;
  });
  Installed installed(&fake);
  OpenPortMap open = sweep(net("10.1.2"), nullptr);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[ip("10.1.2.3")], (std::vector<int>{80, 22}));
}

TEST(Sweep, NeverMoreThan300InFlight) {
  CountingEnv fake([](const std::string&, int) { return false; }, 20);
  Installed installed(&fake);
  std::atomic<int> calls{0};
  std::atomic<int> last{-1};
  OpenPortMap open = sweep(net("10.9.9"), [&](int p) {
    ++calls;
    last = p;
  });
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(fake.probes().size(), 4318u);
  EXPECT_LE(fake.maxInFlight(), kMaxInFlight);
  EXPECT_GE(fake.maxInFlight(), kMaxInFlight - 10);
}

// RunScan's entry with a faked outbound address; no packet leaves.
class FakeNetwork : public CountingEnv {
 public:
  FakeNetwork(std::vector<uint8_t> outbound, Answer answer)
      : CountingEnv(std::move(answer)), outbound_(std::move(outbound)) {}
  std::vector<uint8_t> UdpLocalAddress(const std::string&, int) override {
    return outbound_;
  }
  std::vector<platform::InterfaceAddress> Interfaces() override {
    ++interfaceReads;
    return CountingEnv::Interfaces();
  }
  std::atomic<int> interfaceReads{0};

 private:
  std::vector<uint8_t> outbound_;
};

TEST(RunScan, SweepsTheOutboundNetworkWithoutARange) {
  FakeNetwork fake({10, 20, 30, 40}, [](const std::string&, int) { return false; });
  Installed installed(&fake);
  ProgressLog log;
  ScanResult r = RunScan("", "", log.fn());
  EXPECT_EQ(r.pc.Site, "미지정");
  EXPECT_EQ(r.pc.Base, "10.20.30");
  EXPECT_EQ(r.pc.Rng, "10.20.30.1 ~ 10.20.30.254");
  EXPECT_EQ(r.pc.IP, "10.20.30.40");
  EXPECT_EQ(r.pc.PublicIP, "(조회 실패)");  // the loopback stub refuses
  EXPECT_EQ(fake.interfaceReads, 1);  // once for the whole survey
  auto probes = fake.probes();
  EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
            everyProbe("10.20.30"));
  std::vector<int> progress = log.values();
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[progress.size() - 2], 98);
  EXPECT_EQ(progress.back(), 100);
  progress.resize(progress.size() - 2);
  for (int p : progress) EXPECT_LE(p, 95);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(RunScan, ATypedRangeWinsOverTheOwnNetwork) {
  FakeNetwork fake({10, 20, 30, 40}, [](const std::string&, int) { return false; });
  Installed installed(&fake);
  ScanResult r = RunScan("OO병원", " 10.77.1.0 ", nullptr);
  EXPECT_EQ(r.pc.Site, "OO병원");
  EXPECT_EQ(r.pc.Base, "10.77.1");
  EXPECT_EQ(r.pc.Rng, "10.77.1.1 ~ 10.77.1.254");
  auto probes = fake.probes();
  EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
            everyProbe("10.77.1"));
}

TEST(RunScan, WithoutRangeOrOutboundAddressReports100Alone) {
  for (const char* net : {"", "192.168.10.5", "256.1.1"}) {
    FakeNetwork fake({}, [](const std::string&, int) { return true; });
    Installed installed(&fake);
    std::vector<int> progress;
    ScanResult r = RunScan(" 병원 ", net, [&](int p) { progress.push_back(p); });
    EXPECT_EQ(progress, std::vector<int>{100}) << net;
    EXPECT_TRUE(r.rows.empty());
    EXPECT_TRUE(fake.probes().empty());
    EXPECT_EQ(r.pc.Site, " 병원 ");  // not trimmed here
    EXPECT_EQ(r.pc.IP, "");
    EXPECT_EQ(r.pc.Prefix, 24);
    EXPECT_EQ(r.pc.Gateway, "-");
    EXPECT_EQ(r.pc.Adapter, "-");
    EXPECT_EQ(r.pc.Rng, "");
    EXPECT_EQ(r.pc.Base, "");
    EXPECT_EQ(r.pc.PublicIP, "");
    EXPECT_FALSE(r.pc.Time.empty());
  }
}

TEST(RunScan, ARangeScansWithoutAnOutboundAddress) {
  FakeNetwork fake({}, [](const std::string&, int) { return false; });
  Installed installed(&fake);
  ScanResult r = RunScan("a", "10.5.6", nullptr);
  EXPECT_EQ(r.pc.IP, "");
  EXPECT_EQ(r.pc.Gateway, "-");
  EXPECT_EQ(r.pc.Adapter, "-");
  EXPECT_EQ(r.pc.Prefix, 24);
  EXPECT_EQ(r.pc.Base, "10.5.6");
  EXPECT_EQ(r.pc.PublicIP, "(조회 실패)");
  EXPECT_EQ(fake.probes().size(), 4318u);
}

// A PC on 10.5.5.0/24 (10.5.5.1) whose neighbours answer ARP after the
// delays given, counted from the first request for them; nothing is sent.
class Lan : public CountingEnv {
 public:
  Lan(std::map<std::string, int> answerAfterMs, Answer answer,
      std::vector<uint8_t> mask = {255, 255, 255, 0})
      : CountingEnv(std::move(answer)), answers_(std::move(answerAfterMs)),
        mask_(std::move(mask)) {}

  std::vector<platform::InterfaceAddress> Interfaces() override {
    return {{"lo", {127, 0, 0, 1}, {255, 0, 0, 0}}, {"eth0", {10, 5, 5, 1}, mask_}};
  }
  bool SolicitNeighbours(const platform::IPv4& local,
                         const std::vector<platform::IPv4>& addresses) override {
    std::lock_guard<std::mutex> lock(mu_);
    EXPECT_EQ(local, (platform::IPv4{10, 5, 5, 1}));
    if (!solicitWorks) return false;
    for (const platform::IPv4& address : addresses) {
      const std::string ip = platform::dottedText(address);
      ++asked_[ip];
      asked_at_.emplace(ip, std::chrono::steady_clock::now());
    }
    return true;
  }
  std::optional<std::vector<platform::Neighbour>> Neighbours() override {
    if (!tableReadable) return std::nullopt;
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<platform::Neighbour> table;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [ip, ms] : answers_) {
      auto at = asked_at_.find(ip);
      if (at != asked_at_.end() && now - at->second >= std::chrono::milliseconds(ms))
        table.push_back({ip, "02-00-00-00-00-01"});
    }
    return table;
  }
  int asked(const std::string& ip) {
    std::lock_guard<std::mutex> lock(mu_);
    return asked_[ip];
  }

  bool tableReadable = true;
  bool solicitWorks = true;

 private:
  std::map<std::string, int> answers_;
  std::vector<uint8_t> mask_;
  std::mutex mu_;
  std::map<std::string, int> asked_;
  std::map<std::string, std::chrono::steady_clock::time_point> asked_at_;
};

std::set<std::string> probesOf(const std::vector<std::string>& hosts) {
  std::set<std::string> all;
  for (const std::string& h : hosts)
    for (int port : kSurveyPorts) all.insert(h + ":" + std::to_string(port));
  return all;
}

TEST(SweepNetwork, OnTheOwnNetworkTriesOnlyWhatAnswersArpAndThePCItself) {
  // .30 answers only the system's second request; .50 would accept a
  // connection but answers no ARP, which cannot happen on a real wire.
  Lan lan({{"10.5.5.7", 0}, {"10.5.5.200", 0}, {"10.5.5.30", 1000}},
          [](const std::string& ip, int port) {
            return (ip == "10.5.5.7" && port == 80) || (ip == "10.5.5.30" && port == 22) ||
                   (ip == "10.5.5.1" && port == 445) || ip == "10.5.5.50";
          });
  Installed installed(&lan);
  ProgressLog log;
  SweepResult r = sweepNetwork(net("10.5.5"), lan.Interfaces(), log.fn());

  EXPECT_TRUE(r.arpFirst);
  EXPECT_EQ(r.tried, 4);
  EXPECT_EQ(r.open, portsAt({{"10.5.5.1", {445}}, {"10.5.5.7", {80}}, {"10.5.5.30", {22}}}));
  const std::vector<std::string> probes = lan.probes();
  EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
            probesOf({"10.5.5.1", "10.5.5.7", "10.5.5.30", "10.5.5.200"}));
  // The late answer is tried after the early ones.
  ASSERT_EQ(probes.size(), 4 * kSurveyPorts.size());
  for (size_t i = 0; i < 3 * kSurveyPorts.size(); ++i)
    EXPECT_NE(probes[i].rfind("10.5.5.30:", 0), 0u) << probes[i];

  // Every other address asked; those silent at the retry asked again.
  EXPECT_EQ(lan.asked("10.5.5.1"), 0);
  EXPECT_EQ(lan.asked("10.5.5.7"), 1);
  EXPECT_EQ(lan.asked("10.5.5.200"), 1);
  EXPECT_EQ(lan.asked("10.5.5.30"), 2);
  EXPECT_EQ(lan.asked("10.5.5.254"), 2);

  // A tick every kTickMs through the ARP step, the sweep's scale kept.
  std::vector<int> progress = log.values();
  EXPECT_GE(progress.size(), static_cast<size_t>(kArpWindowMs / kTickMs) - 1);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress.front(), kSweepScale);
  EXPECT_LE(progress.back(), kSweepScale);
  const std::string line = sweepLogLine(net("10.5.5"), r);
  EXPECT_EQ(line.rfind("스윕 10.5.5.1 ~ 10.5.5.254: ARP 먼저 — 응답한 4곳만 TCP 확인, ", 0), 0u)
      << line;
}

TEST(SweepNetwork, TakesTheFullSweepWhereArpCannotTell) {
  struct Case {
    const char* base;
    bool tableReadable, solicitWorks, allowed;
    std::vector<uint8_t> mask;
    const char* why;
  } cases[] = {
      {"10.5.5", false, true, true, {255, 255, 255, 0}, "이웃(ARP) 표를 읽을 수 없음"},
      {"10.5.5", true, false, true, {255, 255, 255, 0}, "ARP 요청을 보낼 수 없음"},
      {"10.5.5", true, true, true, {255, 255, 255, 128}, "인터페이스의 네트워크가 /24보다 좁음"},
      {"10.5.5", true, true, true, {}, "인터페이스의 네트워크가 /24보다 좁음"},
      {"10.5.5", true, true, false, {255, 255, 255, 0}, "설정 LANVELA_SWEEP=full"},
      {"10.6.6", true, true, true, {255, 255, 255, 0}, "이 PC의 인터페이스 네트워크가 아님"},
      {"127.0.0", true, true, true, {255, 255, 255, 0}, "루프백 범위"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Lan lan({{std::string(c.base) + ".9", 0}}, [](const std::string&, int) { return false; },
            c.mask);
    lan.tableReadable = c.tableReadable;
    lan.solicitWorks = c.solicitWorks;
    Installed installed(&lan);
    SweepResult r = sweepNetwork(net(c.base), lan.Interfaces(), nullptr, c.allowed);
    EXPECT_FALSE(r.arpFirst);
    EXPECT_EQ(r.fullWhy, c.why);
    EXPECT_EQ(r.tried, kHostCount);
    const std::vector<std::string> probes = lan.probes();
    EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()), everyProbe(c.base));
    EXPECT_EQ(probes.size(), everyProbe(c.base).size());
    const std::string line = sweepLogLine(net(c.base), r);
    EXPECT_EQ(line.rfind(std::string("스윕 ") + c.base + ".1 ~ " + c.base + ".254: 전체 254곳 — " +
                             c.why + ", ",
                         0),
              0u)
        << line;
    EXPECT_EQ(line.back(), '\n');
  }
}

}  // namespace
}  // namespace lanvela
