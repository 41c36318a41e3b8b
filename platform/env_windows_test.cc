// The Windows Env against the real system: child programs (the test's own
// platform_testchild and the system's cmd), the folders and variables of the
// user, and sockets on the loopback (inside the namespace of
// scripts/netns-run.sh, where SYNs to 127.0.0.128/25 go unanswered).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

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
#include "platform/socket.h"
#include "platform/unicode.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;

Env& sys() { return *Env::Default(); }

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    Utf8Char c = decodeUtf8(s, i);
    if (c.len == 0) return false;
    i += c.len;
  }
  return true;
}

std::wstring wide(const std::string& utf8) {
  std::u16string u = utf16FromUtf8(utf8);
  return {u.begin(), u.end()};
}

// The child program, built beside this test program.
std::string child() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  return utf8FromPath(fs::path(self).parent_path() / L"platform_testchild.exe");
}

// The child's pattern for a stream (the same formula as the child's).
std::string pattern(size_t n, unsigned salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + salt) & 0xff);
  return s;
}

// A folder of its own under the system's temporary folder, removed after.
class TempDir {
 public:
  TempDir() {
    dir_ = fs::temp_directory_path() /
           pathFromUtf8("lanvela-env-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(GetTickCount64()));
    fs::create_directories(dir_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& path() const { return dir_; }
  std::string utf8(const std::string& name) const { return utf8FromPath(dir_ / pathFromUtf8(name)); }

 private:
  fs::path dir_;
};

// ---- Run ----

TEST(WindowsRun, ExitCodesOfTheChildAndOfCmd) {
  for (int code : {0, 3, 255, 70000}) {
    CommandResult r = sys().Run({child(), {"exit", std::to_string(code)}, 30000});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.ok(), code == 0);
  }
  // cmd from the system folder.
  CommandResult r = sys().Run({"cmd", {"/c", "exit /b 3"}, 30000});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 3);
}

TEST(WindowsRun, ProgramThatCannotStart) {
  CommandResult r = sys().Run({"lanvela-no-such-program", {}, 30000});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(validUtf8(r.error)) << r.error;
  EXPECT_FALSE(r.ok());

  // A zero byte cannot reach a command line.
  r = sys().Run({child(), {std::string("exit\0", 5)}, 30000});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
}

// Programs of the system's names planted where a download or a USB stick
// would put them: beside the program and in the working folder.
TEST(WindowsRun, BareNamesRunOnlyFromTheSystemFolder) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const fs::path beside = fs::path(self).parent_path();
  TempDir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  std::vector<fs::path> planted;
  for (const fs::path& dir : {beside, work.path()}) {
    for (const char* name : {"cmd.exe", "lanvela-planted.exe"}) {
      planted.push_back(dir / name);
      fs::copy_file(pathFromUtf8(child()), planted.back(), fs::copy_options::overwrite_existing);
    }
  }
  // The planted cmd.exe would exit with 100 (a mode it does not know).
  CommandResult r = sys().Run({"cmd", {"/d", "/c", "exit /b 3"}, 30000});
  CommandResult only_planted = sys().Run({"lanvela-planted", {"exit", "7"}, 30000});
  CommandResult by_path = sys().Run({utf8FromPath(planted.back()), {"exit", "7"}, 30000});
  fs::current_path(before);
  for (const fs::path& p : planted) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(only_planted.started);
  EXPECT_TRUE(by_path.started) << by_path.error;
  EXPECT_EQ(by_path.exit_code, 7);
}

TEST(WindowsRun, BytesArriveAsTheChildWroteThem) {
  CommandResult r = sys().Run({child(), {"bytes"}, 30000});
  ASSERT_TRUE(r.ok()) << r.error << r.errors;
  std::string want;
  for (int b = 1; b < 256; ++b) want.push_back(static_cast<char>(b));
  want += "\xbf\xac\xb0\xe1\xb5\xca";
  EXPECT_EQ(r.output, want);
  EXPECT_EQ(r.errors, "");
}

TEST(WindowsRun, CmdWritesKoreanInTheCodePageOfTheSystem) {
  // On a Korean system cmd writes to a pipe in code page 949, which the
  // runner passes on unconverted.
  if (GetACP() != 949) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 949";
  CommandResult r = sys().Run({"cmd", {"/c", "echo 연결됨"}, 30000});
  ASSERT_TRUE(r.ok()) << r.error << r.errors;
  EXPECT_EQ(r.output, "\xbf\xac\xb0\xe1\xb5\xca\r\n");
}

TEST(WindowsRun, LargeOutputOnBothStreams) {
  const size_t out = 6 << 20, err = 3 << 20;
  CommandResult r =
      sys().Run({child(), {"big", std::to_string(out), std::to_string(err)}, 120000});
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.output.size(), out);
  ASSERT_EQ(r.errors.size(), err);
  EXPECT_TRUE(r.output == pattern(out, 0));
  EXPECT_TRUE(r.errors == pattern(err, 7));
}

TEST(WindowsRun, ArgumentsReachTheChildAsGiven) {
  const std::vector<std::string> args = {
      "plain",   "two words", "",          "quote\"inside", "\"",        "back\\slash",
      "tail\\",  "tail \\",   "a\\\\\"b",  "tab\there",     "서울 병원", "\\\\server\\share\\",
  };
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  CommandResult r = sys().Run({child(), all, 30000});
  ASSERT_TRUE(r.ok()) << r.error;
  std::string want;
  for (const std::string& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(r.output, want);
}

TEST(WindowsRun, TimeLimitKillsTheChildAndWhatItStarted) {
  TempDir dir;
  const std::string late = dir.utf8("late.txt");
  const auto start = std::chrono::steady_clock::now();
  // cmd starts the child, which would create the file after 4 s.
  CommandResult r = sys().Run({"cmd", {"/c", child() + " sleep 4000 " + late}, 1000});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_FALSE(r.ok());
  EXPECT_LT(took, std::chrono::seconds(4)) << "returned only after the child would have ended";
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(pathFromUtf8(late))) << "the grandchild outlived the kill";

  // Without the limit the same command line finishes.
  r = sys().Run({"cmd", {"/c", child() + " sleep 100 " + late}, 0});
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(fs::exists(pathFromUtf8(late)));
}

TEST(WindowsRun, CommandsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<CommandResult> results(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &results] {
      results[i] = sys().Run({child(), {"exit", std::to_string(10 + i)}, 60000});
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    const CommandResult& r = results[i];
    EXPECT_TRUE(r.started) << i << ": " << r.error;
    EXPECT_FALSE(r.timed_out) << i;
    EXPECT_EQ(r.exit_code, 10 + i) << i << ": " << r.errors;
  }
}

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

TEST(WindowsEnv, ConsoleTextFromTheOemCodePage) {
  if (GetOEMCP() != 949) GTEST_SKIP() << "the OEM code page is " << GetOEMCP() << ", not 949";
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"\xbf\xf8\xb9\xab\xb0\xfa-PC", "원무과-PC"},  // a NetBIOS name
      {"Microsoft Windows [\xb9\xf6\xc0\xfc 10.0.19045.4291]",
       "Microsoft Windows [버전 10.0.19045.4291]"},
      {"DESKTOP-7QK2M1", "DESKTOP-7QK2M1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string got = sys().ConsoleText(c.bytes);
    EXPECT_EQ(got, c.text);
    EXPECT_TRUE(validUtf8(got)) << got;
  }
  // A lead byte without its trail byte still gives valid text.
  EXPECT_TRUE(validUtf8(sys().ConsoleText("PC-\xbf")));
}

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

struct Winsock {
  Winsock() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~Winsock() { WSACleanup(); }
};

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

TEST(WindowsSockets, AListenerHoldsItsPortAlone) {
  Winsock ws;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  prepareListener(static_cast<SocketHandle>(listener));
  BOOL exclusive = FALSE;
  int size = sizeof exclusive;
  ASSERT_EQ(getsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                       reinterpret_cast<char*>(&exclusive), &size), 0);
  EXPECT_TRUE(exclusive);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  // Another program's socket asking to share the address is refused.
  SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(other, INVALID_SOCKET);
  BOOL on = TRUE;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  closesocket(other);
  closesocket(listener);
}

TEST(WindowsSockets, TcpConnectToAListenerAndToAClosedPort) {
  Winsock ws;
  int port = 0;
  SOCKET listener = boundSocket(SOCK_STREAM, &port);
  ASSERT_NE(listener, INVALID_SOCKET);
  ASSERT_EQ(listen(listener, 4), 0);
  EXPECT_TRUE(sys().TcpConnect("127.0.0.1", port, 2000));
  // The connection was made: the listener has it queued.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval limit{2, 0};
  EXPECT_EQ(select(0, &readable, nullptr, nullptr, &limit), 1);
  closesocket(listener);

  // Nothing listens there now: refused.
  EXPECT_FALSE(sys().TcpConnect("127.0.0.1", port, 2000));
  // Not dotted IPv4.
  EXPECT_FALSE(sys().TcpConnect("::1", port, 2000));
  EXPECT_FALSE(sys().TcpConnect("127.0.0.256", port, 2000));
  EXPECT_FALSE(sys().TcpConnect("", port, 2000));
}

TEST(WindowsSockets, TcpConnectToASilentHostEndsAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sys().TcpConnect("127.0.0.200", 80, 500));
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

TEST(WindowsSockets, SocketErrorTextIsTheSystemsText) {
  Winsock ws;
  // A call on a socket that is not one sets WSAENOTSOCK.
  EXPECT_NE(closesocket(static_cast<SOCKET>(12345)), 0);
  const std::string text = sys().LastSocketErrorText();
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(validUtf8(text)) << text;
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace lanvela::platform
