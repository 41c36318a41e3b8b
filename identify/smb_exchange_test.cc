// The exchange tests bind TCP port 445 on 127.0.0.x and start Debian's smbd:
// they run inside the namespace of scripts/netns-run.sh (as root).
#include "identify/smb.h"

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
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "identify/smb_testing.h"
#include "platform/env.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;
using namespace lanvela::testing;

// A TCP listener on ip:port whose connections, one after another, are
// served by script until the test ends.
class Peer {
 public:
  Peer(const std::string& ip, int port, std::function<void(int)> script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 ::listen(listener_, 8) == 0;
    thread_ = std::thread([this, script = std::move(script)] {
      while (listening_ && !stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        script(fd);
        ::close(fd);
      }
    });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  bool listening() const { return listening_; }

 private:
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One direct-TCP frame from fd ("" when the client closed or stalled).
std::string readFrame(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    std::optional<size_t> length = smbFrameLength(got);
    if (!length) return "";
    if (*length != 0) return got.substr(0, *length);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return "";
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    got.append(buf, static_cast<size_t>(n));
  }
}

void sendAll(int fd, const std::string& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void waitForClose(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  while (::poll(&p, 1, 5000) == 1 && ::recv(fd, &c, 1, 0) > 0) {
  }
}

uint16_t commandOf(const std::string& frame) {
  return frame.size() >= 4 + 64 ? le16(frame, 4 + 12) : 0xFFFF;
}

TEST(SmbIdentity, AsksNegotiateThenSessionSetupAndReadsTheChallenge) {
  std::vector<uint16_t> commands;
  std::mutex mu;
  {
    Peer peer("127.0.0.3", kSmbPort, [&](int fd) {
      std::string first = readFrame(fd);
      sendAll(fd, fixture("smb_negotiate_response.bin"));
      std::string second = readFrame(fd);
      sendAll(fd, fixture("smb_session_setup_response.bin"));
      waitForClose(fd);
      std::lock_guard<std::mutex> lock(mu);
      commands = {commandOf(first), commandOf(second)};
    });
    ASSERT_TRUE(peer.listening());
    const SmbIdentity id = smbIdentity("127.0.0.3");
    EXPECT_EQ(id.netbiosName, "LVSMBPC");
    EXPECT_EQ(id.dnsName, "lvsmbpc.lvlab.test");
    EXPECT_EQ(id.domain, "LVSMBPC");
    EXPECT_EQ(id.version, "6.1.0");
  }
  EXPECT_EQ(commands, (std::vector<uint16_t>{0, 1}));
}

TEST(SmbIdentity, NothingFromPeersThatDoNotAnswerWithAChallenge) {
  struct Case {
    const char* what;
    std::function<void(int)> script;
  };
  std::string refused = fixture("smb_session_setup_response.bin");
  setLe32(refused, 4 + 8, 0xC000006D);
  const std::vector<Case> cases = {
      {"not SMB",
       [](int fd) {
         readFrame(fd);
         sendAll(fd, "HTTP/1.0 400 Bad Request\r\n\r\n");
       }},
      {"silent", [](int fd) { waitForClose(fd); }},
      {"closes after the negotiate",
       [](int fd) {
         readFrame(fd);
         sendAll(fd, fixture("smb_negotiate_response.bin"));
         readFrame(fd);
       }},
      {"refuses the session set-up",
       [&](int fd) {
         readFrame(fd);
         sendAll(fd, fixture("smb_negotiate_response.bin"));
         readFrame(fd);
         sendAll(fd, refused);
         waitForClose(fd);
       }},
      {"answers the negotiate with a session set-up",
       [](int fd) {
         readFrame(fd);
         sendAll(fd, fixture("smb_session_setup_response.bin"));
         waitForClose(fd);
       }},
  };
  for (const Case& c : cases) {
    Peer peer("127.0.0.3", kSmbPort, c.script);
    ASSERT_TRUE(peer.listening()) << c.what;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(smbIdentity("127.0.0.3").empty()) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // Nothing listens; a host whose SYNs the namespace drops; no address.
  EXPECT_TRUE(smbIdentity("127.0.0.4").empty());
  EXPECT_TRUE(smbIdentity("127.0.0.200").empty());
  EXPECT_TRUE(smbIdentity("not an address").empty());
}

// Debian's smbd on 127.0.0.1:445 as a standalone server without NetBIOS, in
// mount and UTS namespaces of its own (its host name, /etc/hosts and /run),
// with its state in a temporary folder. Ended by its process group.
class Smbd {
 public:
  Smbd() {
    char tmpl[] = "/tmp/lanvela-smbd-XXXXXX";
    dir_ = ::mkdtemp(tmpl) ? tmpl : "";
    if (dir_.empty()) return;
    for (const char* sub : {"lock", "state", "cache", "private"}) fs::create_directories(dir_ + "/" + sub);
    std::ofstream(dir_ + "/smb.conf")
        << "[global]\n"
           "netbios name = LVSMBTEST\n"
           "workgroup = LVLAB\n"
           "server role = standalone server\n"
           "disable netbios = yes\n"
           "smb ports = 445\n"
           "interfaces = 127.0.0.1\n"
           "bind interfaces only = yes\n"
           "load printers = no\n"
           "printcap name = /dev/null\n"
           "pid directory = /run/samba\n"
           "ncalrpc dir = /run/samba/ncalrpc\n"
        << "lock directory = " << dir_ << "/lock\n"
        << "state directory = " << dir_ << "/state\n"
        << "cache directory = " << dir_ << "/cache\n"
        << "private dir = " << dir_ << "/private\n"
        << "log file = " << dir_ << "/log.%m\n";
    std::ofstream(dir_ + "/hosts")
        << "127.0.0.1 localhost\n127.0.1.1 lvsmbtest.lab.test lvsmbtest\n";
    const std::string script =
        "hostname lvsmbtest && mount -t tmpfs tmpfs /run && "
        "mkdir -p /run/samba/ncalrpc && mount --bind \"$0/hosts\" /etc/hosts && "
        "exec /usr/sbin/smbd --foreground --no-process-group "
        "--configfile=\"$0/smb.conf\" --debug-stdout >\"$0/smbd.out\" 2>&1";
    std::vector<std::string> args = {"/usr/bin/unshare", "--mount", "--uts", "--",
                                     "/bin/sh", "-c", script, dir_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
    if (::posix_spawn(&pid_, argv[0], nullptr, &attr, argv.data(), envp) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~Smbd() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Whether it accepts connections within ten seconds.
  bool ready() {
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (platform::env().TcpConnect({127, 0, 0, 1}, kSmbPort, 200)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string output() const {
    std::ifstream in(dir_ + "/smbd.out");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

TEST(SmbIdentity, NamesOfARealSmbdFromManyThreads) {
  ASSERT_TRUE(fs::exists("/usr/sbin/smbd")) << "the package samba is needed";
  Smbd smbd;
  ASSERT_TRUE(smbd.ready()) << smbd.output();
  std::vector<SmbIdentity> ids(6);
  std::vector<std::thread> threads;
  for (SmbIdentity& id : ids) threads.emplace_back([&id] { id = smbIdentity("127.0.0.1"); });
  for (std::thread& t : threads) t.join();
  for (const SmbIdentity& id : ids) {
    EXPECT_EQ(id.netbiosName, "LVSMBTEST") << smbd.output();
    EXPECT_EQ(id.dnsName, "lvsmbtest.lab.test");
    EXPECT_EQ(id.domain, "LVSMBTEST");
    EXPECT_FALSE(id.version.empty());
  }
}

}  // namespace
}  // namespace lanvela
