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
#include <mutex>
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

  bool TcpConnect(const std::string& ip, int port, int timeoutMs) override {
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
      open = target()->TcpConnect(ip, port, timeoutMs);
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

TEST(Sweep, FindsTheOpenPortsOfRealLoopbackDevices) {
  // The namespace this test needs: a dropped SYN times out, not refused.
  ASSERT_FALSE(Env::Default()->TcpConnect("127.0.0.200", 1, 200));
  Listener probe("127.0.0.200", 1);
  ASSERT_TRUE(probe.ok());
  ASSERT_FALSE(Env::Default()->TcpConnect("127.0.0.200", 1, 300))
      << "run inside scripts/netns-run.sh (SYNs to 127.0.0.128/25 dropped)";

  Listener web("127.0.0.5", 80), tls("127.0.0.5", 443), other("127.0.0.5", 8443);
  Listener lpr("127.0.0.6", 515), raw("127.0.0.6", 9100);
  Listener silent("127.0.0.200", 80);  // never answers: SYN dropped
  // Accepts only after more than 350 ms: its queue of one is full, so the
  // system drops SYNs until the queued connection is taken, after the sweep.
  Listener late("127.0.0.7", 8080, 0);
  ASSERT_TRUE(web.ok() && tls.ok() && other.ok() && lpr.ok() && raw.ok() &&
              silent.ok() && late.ok());
  ASSERT_TRUE(Env::Default()->TcpConnect("127.0.0.7", 8080, 300));
  ASSERT_FALSE(Env::Default()->TcpConnect("127.0.0.7", 8080, 300));

  CountingEnv counting;
  Installed installed(&counting);
  std::mutex mu;
  std::vector<int> progress;
  OpenPortMap open = sweep("127.0.0", [&](int p) {
    std::lock_guard<std::mutex> lock(mu);
    progress.push_back(p);
  });
  // Taken only now: on a loaded machine the sweep may reach the address
  // late, and a connection taken earlier would let its probe in.
  if (int c = ::accept(late.fd(), nullptr, nullptr); c >= 0) ::close(c);

  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(sorted(open["127.0.0.5"]), (std::vector<int>{80, 443}));
  EXPECT_EQ(sorted(open["127.0.0.6"]), (std::vector<int>{515, 9100}));

  auto probes = counting.probes();
  EXPECT_EQ(probes.size(), 4318u);
  EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
            everyProbe("127.0.0"));
  // Half the addresses never answer, so the limit is reached but not passed.
  EXPECT_LE(counting.maxInFlight(), kMaxInFlight);
  EXPECT_GE(counting.maxInFlight(), kMaxInFlight - 10);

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
  OpenPortMap open = sweep("10.1.2", nullptr);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open["10.1.2.3"], (std::vector<int>{80, 22}));
}

TEST(Sweep, NeverMoreThan300InFlight) {
  CountingEnv fake([](const std::string&, int) { return false; }, 20);
  Installed installed(&fake);
  std::atomic<int> calls{0};
  std::atomic<int> last{-1};
  OpenPortMap open = sweep("10.9.9", [&](int p) {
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

 private:
  std::vector<uint8_t> outbound_;
};

TEST(RunScan, SweepsTheOutboundNetworkWithoutARange) {
  FakeNetwork fake({10, 20, 30, 40}, [](const std::string&, int) { return false; });
  Installed installed(&fake);
  std::vector<int> progress;
  std::mutex mu;
  ScanResult r = RunScan("", "", [&](int p) {
    std::lock_guard<std::mutex> lock(mu);
    progress.push_back(p);
  });
  EXPECT_EQ(r.pc.Site, "미지정");
  EXPECT_EQ(r.pc.Base, "10.20.30");
  EXPECT_EQ(r.pc.Rng, "10.20.30.1 ~ 10.20.30.254");
  EXPECT_EQ(r.pc.IP, "10.20.30.40");
  EXPECT_EQ(r.pc.PublicIP, "(조회 실패)");  // the loopback stub refuses
  auto probes = fake.probes();
  EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()),
            everyProbe("10.20.30"));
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

}  // namespace
}  // namespace lanvela
