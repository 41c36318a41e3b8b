// Env for Windows: Win32 calls only, all text passed to the system as UTF-16
// and returned as UTF-8. The calls are made in the files of their concern
// (processes, network tables, sockets, datagrams, folders, the console, the
// single instance); here the class and the small calls.
#include "platform/winsock_windows.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "platform/console_parse.h"
#include "platform/console_windows.h"
#include "platform/datagram.h"
#include "platform/env.h"
#include "platform/folders_windows.h"
#include "platform/instance_windows.h"
#include "platform/nbtstat_udp.h"
#include "platform/nettables_windows.h"
#include "platform/process_windows.h"
#include "platform/tcp_converse.h"

namespace lanvela::platform {

namespace {

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();

class WindowsEnv final : public Env {
 public:
  void PrepareProcess() override {
    std::call_once(prepared_, [] {
      // Libraries loaded from now on come from the system folder, never
      // from the program's folder (a download folder, a USB stick) or the
      // working folder.
      using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
      if (auto set_dll_dirs = reinterpret_cast<SetDefaultDllDirectoriesFn>(
              reinterpret_cast<void (*)()>(GetProcAddress(
                  GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
        set_dll_dirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
      }
      if (auto set_dpi_aware = systemFunction<SetProcessDPIAwareFn>(
              L"user32.dll", "SetProcessDPIAware")) {
        set_dpi_aware();
      }
      startWinsock();
    });
  }

  std::string DefaultGateway() override {
    std::string gateway = gatewayFrom(runCommand(routePrintCommand()));
    // A route.exe that is missing (Wine has none), failed or lists no
    // default route through an address.
    return gateway.empty() ? forwardTableGateway() : gateway;
  }

  std::optional<std::vector<Neighbour>> Neighbours() override {
    if (std::optional<std::vector<Neighbour>> table = neighbourTable()) return table;
    // An IP Helper that cannot be asked: what arp.exe lists, if it lists.
    std::vector<Neighbour> listed = neighboursFrom(runCommand(arpListCommand()));
    if (listed.empty()) return std::nullopt;
    return listed;
  }

  bool SolicitNeighbours(const IPv4& local, const std::vector<IPv4>& ips) override {
    return solicitNeighbours(local, ips);
  }

  std::optional<std::string> OSCaption() override {
    return captionFrom(runCommand(verCommand()), consoleText);
  }

  // Editions of Windows (and Wine) without nbtstat.exe: the one request it
  // would make, made here.
  std::optional<NetbiosStatus> NodeStatus(const std::string& ip) override {
    const Command nbtstat = nbtstatCommand(ip);
    unsigned long start_error = 0;
    CommandResult r = runHidden(nbtstat, &start_error);
    if (start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND) {
      return QueryNodeStatus(ip, nbtstat.timeout_ms, consoleText);
    }
    return nodeStatusFrom(r, consoleText);
  }

  PingResult Ping(const std::string& ip, int count) override {
    return pingFrom(runCommand(pingCommand(ip, count)));
  }

  void OpenBrowser(const std::string& url) override {
    LaunchSpec launch = ChooseBrowserWindows(
        [this](const std::string& name) { return GetEnv(name); },
        [this](const std::string& path) { return Exists(path); }, url);
    startProgram(launch.program, launch.args, launch.noWindow);
  }

  void RevealInFileManager(const std::string& path) override { showInExplorer(path); }

  void FatalMessage(const std::string& caption,
                    const std::string& text) override {
    static const MessageBoxWFn message_box =
        systemFunction<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
    if (message_box == nullptr) return;
    auto wcaption = widenZ(caption);
    auto wtext = widenZ(text);
    message_box(nullptr, wtext ? wtext->c_str() : nullptr,
                wcaption ? wcaption->c_str() : nullptr,
                MB_OK | MB_ICONERROR);
  }

  bool Exists(const std::string& path) override {
    auto wpath = widenZ(path);
    if (!wpath || wpath->empty()) return false;
    return GetFileAttributesW(wpath->c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string HostName() override {
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::wstring buf(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, buf.data(), &size)) {
      return {};
    }
    buf.resize(size);
    return narrow(buf);
  }

  std::tm LocalTime() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &now);
    return tm;
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    auto wname = widenZ(name);
    if (!wname || wname->empty()) return std::nullopt;
    std::wstring buf(256, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      DWORD n = GetEnvironmentVariableW(wname->c_str(), buf.data(),
                                        static_cast<DWORD>(buf.size()));
      if (n == 0) {
        // A variable set to "" also gives 0, but without an error.
        if (GetLastError() == ERROR_SUCCESS) return std::string();
        return std::nullopt;
      }
      if (n < buf.size()) {
        buf.resize(n);
        return narrow(buf);
      }
      buf.resize(n);  // n counts the terminating zero
    }
  }

  std::string HomeDir() override { return GetEnv("USERPROFILE").value_or(""); }

  std::string DesktopDir() override {
    std::string desktop = desktopFolder();
    if (!desktop.empty()) return desktop;
    std::string home = HomeDir();
    return home.empty() ? home : home + "\\Desktop";
  }

  std::string ConfigDir() override {
    std::string appdata = roamingAppDataFolder();
    if (!appdata.empty()) return appdata;
    return GetEnv("APPDATA").value_or("");
  }

  std::vector<InterfaceAddress> Interfaces() override { return adapterAddresses(); }

  std::vector<uint8_t> UdpLocalAddress(const std::string& ip, int port) override {
    return udpLocalAddress(ip, port);
  }

  bool TcpConnect(const IPv4& ip, int port, int timeout_ms) override {
    return tcpConnect(ip, port, timeout_ms);
  }

  std::optional<std::string> UdpRequest(const std::string& ip, int port,
                                        const std::string& payload,
                                        int timeout_ms,
                                        const DatagramCheck& accept) override {
    return udpRequest(ip, port, payload, timeout_ms, accept);
  }

  std::vector<Datagram> MulticastRequest(const std::vector<uint8_t>& local,
                                         const std::string& group, int port,
                                         const std::vector<std::string>& payloads,
                                         int window_ms, std::size_t maxDatagrams,
                                         std::size_t maxPerSender) override {
    return multicastRequest(local, group, port, payloads, window_ms, maxDatagrams,
                            maxPerSender);
  }

  bool TcpConverse(const std::string& ip, int port, int timeout_ms,
                   std::size_t maxBytes, const TcpTurn& turn) override {
    return tcpConverse(ip, port, timeout_ms, maxBytes, turn);
  }

  std::vector<std::string> ReverseLookup(const std::string& ip) override {
    return reverseLookup(ip);
  }

  bool ReadSecretLine(const std::string& prompt, std::string* out) override {
    return readSecretLine(prompt, out);
  }

  void WriteError(const std::string& text) override { writeError(text); }

  std::optional<std::string> RunningInstance() override { return instance_.running(); }

  void AnnounceInstance(const std::string& url) override { instance_.announce(url); }

  // Asked with an open for writing that shares everything, which only a
  // holder that refuses writers makes fail, and a lock of the whole file,
  // which any range another handle has locked refuses.
  bool HeldByAnotherProgram(const std::string& path) override {
    auto wpath = widenZ(path);
    if (!wpath || wpath->empty()) return false;
    Handle file(CreateFileW(wpath->c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD err = GetLastError();
      return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    }
    OVERLAPPED whole{};
    if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole)) {
      UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
      return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
  }

 private:
  std::once_flag prepared_;
  SingleInstance instance_;
};

}  // namespace

Env* Env::Default() {
  static Env* const instance = new WindowsEnv();
  return instance;
}

}  // namespace lanvela::platform
