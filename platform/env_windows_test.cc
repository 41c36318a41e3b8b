// The Windows Env against the real system: the folders and variables of the
// user, files other programs hold, and sockets on the loopback (inside the
// namespace of scripts/netns-run.sh, where SYNs to 127.0.0.128/25 go
// unanswered).
#include "platform/env_testing_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/path.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::validUtf8;
using testing::wide;
using testing::Winsock;

Env& sys() { return *Env::Default(); }

// ---- folders, variables, time ----

// Sets a variable of this process for the life of the object.
class ScopedVar {
 public:
  ScopedVar(const std::string& name, const std::optional<std::string>& value) : name_(wide(name)) {
    DWORD n = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (n > 0) {
      std::wstring old(n, L'\0');
      old.resize(GetEnvironmentVariableW(name_.c_str(), old.data(), n));
      old_ = old;
    }
    SetEnvironmentVariableW(name_.c_str(), value ? wide(*value).c_str() : nullptr);
  }
  ~ScopedVar() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

TEST(WindowsEnv, GetEnvKoreanEmptyLongAndUnset) {
  {
    ScopedVar v("LANVELA_TEST_SITE", "서울병원 3층");
    EXPECT_EQ(sys().GetEnv("LANVELA_TEST_SITE"), "서울병원 3층");
  }
  EXPECT_EQ(sys().GetEnv("LANVELA_TEST_SITE"), std::nullopt);
  {
    ScopedVar v("LANVELA_TEST_SITE", "");
    EXPECT_EQ(sys().GetEnv("LANVELA_TEST_SITE"), "");
  }
  {
    std::string long_value;
    for (int i = 0; i < 300; ++i) long_value += "한";
    ScopedVar v("LANVELA_TEST_SITE", long_value);
    EXPECT_EQ(sys().GetEnv("LANVELA_TEST_SITE"), long_value);
  }
  EXPECT_EQ(sys().GetEnv(""), std::nullopt);
  EXPECT_EQ(sys().GetEnv(std::string("PATH\0X", 6)), std::nullopt);
}

TEST(WindowsEnv, FoldersOfTheUser) {
  const std::string home = sys().HomeDir();
  const std::string desktop = sys().DesktopDir();
  const std::string config = sys().ConfigDir();
  for (const std::string& dir : {home, desktop, config}) {
    EXPECT_FALSE(dir.empty());
    EXPECT_TRUE(validUtf8(dir)) << dir;
    EXPECT_TRUE(sys().Exists(dir)) << dir;
    EXPECT_TRUE(fs::is_directory(pathFromUtf8(dir))) << dir;
  }
  EXPECT_EQ(desktop, home + "\\Desktop");
}

// The home folder is the profile's variable; the Desktop and the
// application data are the shell's known folders, whatever the variables
// say.
TEST(WindowsEnv, FoldersOfAKoreanUser) {
  const std::string desktop = sys().DesktopDir();
  const std::string config = sys().ConfigDir();
  ScopedVar profile("USERPROFILE", "C:\\Users\\김철수");
  ScopedVar appdata("APPDATA", "C:\\Users\\김철수\\AppData\\Roaming");
  EXPECT_EQ(sys().HomeDir(), "C:\\Users\\김철수");
  EXPECT_EQ(sys().DesktopDir(), desktop);
  EXPECT_EQ(sys().ConfigDir(), config);
  ScopedVar no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(sys().HomeDir(), "");
  EXPECT_EQ(sys().DesktopDir(), desktop);
}

// A value of the user's shell folders for the life of the object, then the
// one before it (or none).
class ScopedShellFolder {
 public:
  ScopedShellFolder(const wchar_t* name, const std::wstring& value) : name_(name) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key_, name_, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size / sizeof(wchar_t) + 1);
      RegQueryValueExW(key_, name_, nullptr, &type, reinterpret_cast<BYTE*>(old_.data()), &size);
      old_.resize(size / sizeof(wchar_t));
      while (!old_.empty() && old_.back() == L'\0') old_.pop_back();
      old_type_ = type;
      had_ = true;
    }
    set_ = RegSetValueExW(key_, name_, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~ScopedShellFolder() {
    if (key_ == nullptr) return;
    if (had_) {
      RegSetValueExW(key_, name_, 0, old_type_, reinterpret_cast<const BYTE*>(old_.c_str()),
                     static_cast<DWORD>((old_.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, name_);
    }
    RegCloseKey(key_);
  }
  bool set() const { return set_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const wchar_t* name_;
  HKEY key_ = nullptr;
  std::wstring old_;
  DWORD old_type_ = REG_EXPAND_SZ;
  bool had_ = false;
  bool set_ = false;
};

// A Desktop moved elsewhere (OneDrive's backup, a redirected profile) is the
// Desktop, whether or not the folder is there yet.
TEST(WindowsEnv, DesktopMovedByTheUsersSettings) {
  const std::string home = sys().HomeDir();
  {
    ScopedShellFolder moved(L"Desktop", L"%USERPROFILE%\\OneDrive\\바탕 화면");
    ASSERT_TRUE(moved.set());
    EXPECT_EQ(sys().DesktopDir(), home + "\\OneDrive\\바탕 화면");
    EXPECT_FALSE(sys().Exists(sys().DesktopDir()));
  }
  EXPECT_EQ(sys().DesktopDir(), home + "\\Desktop");
  TempDir dir;
  {
    ScopedShellFolder moved(L"AppData", wide(dir.utf8("설정")));
    ASSERT_TRUE(moved.set());
    EXPECT_EQ(sys().ConfigDir(), dir.utf8("설정"));
  }
  EXPECT_EQ(sys().ConfigDir(), sys().GetEnv("APPDATA"));
}

TEST(WindowsEnv, HeldByAProgramThatSharesOnlyReading) {
  TempDir dir;
  const std::string file = dir.utf8("거래처대장_전체.csv");
  { std::ofstream(pathFromUtf8(file)) << "x"; }
  EXPECT_FALSE(sys().HeldByAnotherProgram(file));
  auto open = [&](DWORD share) {
    return CreateFileW(wide(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // As a spreadsheet program holds the file it shows.
  HANDLE excel = open(FILE_SHARE_READ);
  ASSERT_NE(excel, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(sys().HeldByAnotherProgram(file));
  CloseHandle(excel);
  EXPECT_FALSE(sys().HeldByAnotherProgram(file));
  // A reader that lets writers in holds nothing; a range it locks does.
  HANDLE reader = open(FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(sys().HeldByAnotherProgram(file));
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(reader, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  EXPECT_TRUE(sys().HeldByAnotherProgram(file));
  UnlockFileEx(reader, 0, 1, 0, &at);
  CloseHandle(reader);
  EXPECT_FALSE(sys().HeldByAnotherProgram(file));
  EXPECT_FALSE(sys().HeldByAnotherProgram(dir.utf8("없는 파일.csv")));
  EXPECT_FALSE(sys().HeldByAnotherProgram(""));
}

TEST(WindowsEnv, ExistsForFilesFoldersAndMissingNames) {
  TempDir dir;
  const std::string file = dir.utf8("진단 결과.txt");
  EXPECT_FALSE(sys().Exists(file));
  { std::ofstream(pathFromUtf8(file)) << "x"; }
  EXPECT_TRUE(sys().Exists(file));
  EXPECT_TRUE(sys().Exists(dir.utf8("")));
  EXPECT_FALSE(sys().Exists(dir.utf8("없는 폴더\\a.txt")));
  EXPECT_FALSE(sys().Exists(""));
  EXPECT_FALSE(sys().Exists(file + std::string("\0x", 2)));
}

TEST(WindowsEnv, LocalTimeIsTheSystemsClock) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SYSTEMTIME before;
    GetLocalTime(&before);
    std::tm t = sys().LocalTime();
    SYSTEMTIME after;
    GetLocalTime(&after);
    if (before.wMinute != after.wMinute) continue;  // read across a minute's end
    EXPECT_EQ(t.tm_year + 1900, before.wYear);
    EXPECT_EQ(t.tm_mon + 1, before.wMonth);
    EXPECT_EQ(t.tm_mday, before.wDay);
    EXPECT_EQ(t.tm_hour, before.wHour);
    EXPECT_EQ(t.tm_min, before.wMinute);
    EXPECT_EQ(t.tm_wday, before.wDayOfWeek);
    return;
  }
  FAIL() << "the minute changed at every reading";
}

TEST(WindowsEnv, HostNameIsText) {
  const std::string name = sys().HostName();
  EXPECT_FALSE(name.empty());
  EXPECT_TRUE(validUtf8(name)) << name;
}

// ---- sockets on the loopback ----

// A bound socket on 127.0.0.1 with a port the system picked.
SOCKET boundSocket(int type, int* port) {
  SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  *port = ntohs(a.sin_port);
  return s;
}

TEST(WindowsSockets, TcpConnectToAListenerAndToAClosedPort) {
  Winsock ws;
  int port = 0;
  SOCKET listener = boundSocket(SOCK_STREAM, &port);
  ASSERT_NE(listener, INVALID_SOCKET);
  ASSERT_EQ(listen(listener, 4), 0);
  EXPECT_TRUE(sys().TcpConnect({127, 0, 0, 1}, port, 2000));
  // The connection was made: the listener has it queued.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval limit{2, 0};
  EXPECT_EQ(select(0, &readable, nullptr, nullptr, &limit), 1);
  closesocket(listener);

  // Nothing listens there now: refused.
  EXPECT_FALSE(sys().TcpConnect({127, 0, 0, 1}, port, 2000));
  // Not dotted IPv4: no address to connect to.
  EXPECT_FALSE(parseDottedIPv4("::1"));
  EXPECT_FALSE(parseDottedIPv4("127.0.0.256"));
  EXPECT_FALSE(parseDottedIPv4(""));
}

TEST(WindowsSockets, TcpConnectToASilentHostEndsAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sys().TcpConnect({127, 0, 0, 200}, 80, 500));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Answers each request with a datagram from another socket, one that is not
// the answer, and the answer ("ok:" and the request).
class UdpResponder {
 public:
  UdpResponder() {
    sock_ = boundSocket(SOCK_DGRAM, &port_);
    int other_port = 0;
    other_ = boundSocket(SOCK_DGRAM, &other_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~UdpResponder() {
    stop_ = true;
    thread_.join();
    closesocket(sock_);
    closesocket(other_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(sock_, &readable);
      timeval limit{0, 100000};
      if (select(0, &readable, nullptr, nullptr, &limit) != 1) continue;
      char buf[2048];
      sockaddr_in from{};
      int len = sizeof from;
      int n = recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      ++requests_;
      std::string request(buf, static_cast<size_t>(n));
      auto send_from = [&](SOCKET s, const std::string& d) {
        sendto(s, d.data(), static_cast<int>(d.size()), 0,
               reinterpret_cast<sockaddr*>(&from), len);
      };
      send_from(other_, "ok:" + request);  // a stranger: not from the peer
      send_from(sock_, "busy:" + request);
      send_from(sock_, "ok:" + request);
    }
  }

  SOCKET sock_ = INVALID_SOCKET, other_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(WindowsSockets, UdpRequestTakesTheDatagramTheCheckAccepts) {
  Winsock ws;
  UdpResponder responder;
  auto isOk = [](const std::string& d) { return d.rfind("ok:", 0) == 0; };
  EXPECT_EQ(sys().UdpRequest("127.0.0.1", responder.port(), "q1\x80\xff", 3000, isOk),
            "ok:q1\x80\xff");
  // Without a check the first datagram from the peer is taken.
  EXPECT_EQ(sys().UdpRequest("127.0.0.1", responder.port(), "q2", 3000, {}), "busy:q2");
  // A check that throws takes nothing.
  auto throws = [](const std::string&) -> bool { throw std::runtime_error("bad"); };
  EXPECT_EQ(sys().UdpRequest("127.0.0.1", responder.port(), "q3", 500, throws), std::nullopt);
  // One that takes nothing waits for the limit.
  auto none = [](const std::string&) { return false; };
  EXPECT_EQ(sys().UdpRequest("127.0.0.1", responder.port(), "q4", 500, none), std::nullopt);
  EXPECT_EQ(responder.requests(), 4);
}

TEST(WindowsSockets, UdpRequestToAClosedPortOrABadAddress) {
  Winsock ws;
  int port = 0;
  SOCKET s = boundSocket(SOCK_DGRAM, &port);
  ASSERT_NE(s, INVALID_SOCKET);
  closesocket(s);
  EXPECT_EQ(sys().UdpRequest("127.0.0.1", port, "x", 2000, {}), std::nullopt);
  EXPECT_EQ(sys().UdpRequest("::1", port, "x", 500, {}), std::nullopt);
  EXPECT_EQ(sys().UdpRequest("nonsense", port, "x", 500, {}), std::nullopt);
  EXPECT_EQ(sys().UdpRequest("127.0.0.1", port, std::string(70000, 'x'), 500, {}), std::nullopt);
}

// A listener on 127.0.0.1 whose one connection is served by script.
class TcpPeer {
 public:
  explicit TcpPeer(std::function<void(SOCKET)> script) {
    listener_ = boundSocket(SOCK_STREAM, &port_);
    if (listener_ != INVALID_SOCKET && listen(listener_, 4) != 0) port_ = 0;
    thread_ = std::thread([this, script = std::move(script)] {
      if (port_ == 0) return;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      timeval limit{5, 0};
      if (select(0, &readable, nullptr, nullptr, &limit) != 1) return;
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      script(s);
      closesocket(s);
    });
  }
  ~TcpPeer() {
    finish();
    closesocket(listener_);
  }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

std::string readSome(SOCKET s, size_t n) {
  std::string out;
  char buf[1024];
  while (out.size() < n) {
    int got = recv(s, buf, static_cast<int>(std::min(sizeof buf, n - out.size())), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// Whether the client closed within 5 s.
bool closedByClient(SOCKET s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval limit{5, 0};
  char c;
  return select(0, &readable, nullptr, nullptr, &limit) == 1 && recv(s, &c, 1, 0) == 0;
}

void sendText(SOCKET s, const std::string& text) {
  send(s, text.data(), static_cast<int>(text.size()), 0);
}

TEST(WindowsSockets, TcpConverseHoldsTwoRounds) {
  Winsock ws;
  std::string first, second;
  bool closed = false;
  TcpPeer peer([&](SOCKET s) {
    first = readSome(s, 5);
    sendText(s, "wor");
    Sleep(50);
    sendText(s, "ld");
    second = readSome(s, 5);
    sendText(s, "bye");
    closed = closedByClient(s);
  });
  ASSERT_GT(peer.port(), 0);
  std::vector<std::string> seen;
  int round = 0;
  using A = TcpStep::Action;
  EXPECT_TRUE(sys().TcpConverse("127.0.0.1", peer.port(), 5000, 1024,
                                [&](const std::string& received) -> TcpStep {
                                  seen.push_back(received);
                                  if (round == 0) {
                                    ++round;
                                    return {A::kSend, "hello"};
                                  }
                                  if (round == 1) {
                                    if (received != "world") return {A::kRead, ""};
                                    ++round;
                                    return {A::kSend, "again"};
                                  }
                                  return {received == "bye" ? A::kDone : A::kRead, ""};
                                }));
  peer.finish();
  EXPECT_EQ(first, "hello");
  EXPECT_EQ(second, "again");
  EXPECT_TRUE(closed);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "");
  EXPECT_EQ(seen.back(), "bye");
}

TEST(WindowsSockets, TcpConverseEndsAtTheFirstFailure) {
  Winsock ws;
  struct Case {
    const char* name;
    std::function<void(SOCKET)> peer;
    size_t maxBytes;
    int timeoutMs;
    size_t doneAt;
    bool expected;
    size_t mostSeen;
  };
  const std::vector<Case> cases = {
      {"closes after part of the answer",
       [](SOCKET s) {
         readSome(s, 4);
         sendText(s, "par");
       },
       1024, 5000, 10, false, 3},
      {"never answers",
       [](SOCKET s) {
         readSome(s, 4);
         closedByClient(s);
       },
       1024, 300, 10, false, 0},
      {"sends more than the cap",
       [](SOCKET s) {
         readSome(s, 4);
         sendText(s, std::string(100, 'x'));
         closedByClient(s);
       },
       10, 5000, 100, false, 10},
      {"sends the cap exactly",
       [](SOCKET s) {
         readSome(s, 4);
         sendText(s, std::string(10, 'x'));
         closedByClient(s);
       },
       10, 5000, 10, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer(c.peer);
    ASSERT_GT(peer.port(), 0);
    size_t mostSeen = 0;
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = sys().TcpConverse("127.0.0.1", peer.port(), c.timeoutMs, c.maxBytes,
                                [&](const std::string& received) -> TcpStep {
                                  ++asked;
                                  mostSeen = std::max(mostSeen, received.size());
                                  if (asked == 1) return {TcpStep::Action::kSend, "ping"};
                                  if (received.size() >= c.doneAt) return {TcpStep::Action::kDone, ""};
                                  return {TcpStep::Action::kRead, ""};
                                });
    EXPECT_EQ(ok, c.expected);
    EXPECT_EQ(mostSeen, c.mostSeen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // Refused, and a silent host the namespace drops SYNs to.
  int port = 0;
  SOCKET closedPort = boundSocket(SOCK_STREAM, &port);
  ASSERT_NE(closedPort, INVALID_SOCKET);
  closesocket(closedPort);
  auto send = [](const std::string&) { return TcpStep{TcpStep::Action::kSend, "x"}; };
  EXPECT_FALSE(sys().TcpConverse("127.0.0.1", port, 2000, 100, send));
  EXPECT_FALSE(sys().TcpConverse("127.0.0.200", 445, 300, 100, send));
  EXPECT_FALSE(sys().TcpConverse("nonsense", 445, 300, 100, send));
}

TEST(WindowsSockets, LocalAddressAndInterfacesOfTheLoopback) {
  EXPECT_EQ(sys().UdpLocalAddress("127.0.0.1", 80), (std::vector<uint8_t>{127, 0, 0, 1}));
  EXPECT_EQ(sys().UdpLocalAddress("not an address", 80), std::vector<uint8_t>{});
  bool loopback = false;
  for (const InterfaceAddress& a : sys().Interfaces()) {
    EXPECT_TRUE(validUtf8(a.name)) << a.name;
    EXPECT_TRUE(a.addr.size() == 4 || a.addr.size() == 16);
    EXPECT_TRUE(a.mask.empty() || a.mask.size() == a.addr.size());
    if (a.addr == std::vector<uint8_t>{127, 0, 0, 1}) {
      loopback = true;
      EXPECT_EQ(a.mask, (std::vector<uint8_t>{255, 0, 0, 0}));
    }
  }
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace lanvela::platform
