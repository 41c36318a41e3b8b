// Env for Linux and other POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "platform/browser.h"
#include "platform/datagram.h"
#include "platform/env.h"
#include "platform/nbtstat_udp.h"
#include "platform/posix_parse.h"
#include "platform/process_posix.h"
#include "platform/tcp_converse.h"
#include "platform/wait_posix.h"

namespace lanvela::platform {

namespace {

// "file://" and the absolute path with every byte but the unreserved
// characters and "/" percent-encoded, so the URI also fits between the
// quotes of a GVariant string.
std::string fileUri(const std::string& abs) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : abs) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 (c >= '0' && c <= '9');
    if (alnum || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool readFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

constexpr int kNodeStatusWaitMs = 3000;

class PosixEnv final : public Env {
 public:
  void PrepareProcess() override {
    // A peer that closes its connection early must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
  }

  void OpenBrowser(const std::string& url) override {
    auto launch = ChooseBrowserPosix(
        [this](const std::string& n) { return GetEnv(n); },
        [this](const std::string& n) { return FindOnPath(n); }, url);
    launchDetached(launch.program, launch.args);
  }

  // Through the desktop's FileManager1 interface, which selects the item;
  // where no file manager answers it, the folder is opened instead. The
  // waiting happens on a thread of its own.
  void RevealInFileManager(const std::string& path) override {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) abs = path;
    std::thread([this, abs] {
      std::string gdbus = FindOnPath("gdbus");
      if (!gdbus.empty()) {
        Command call{gdbus,
                     {"call", "--session", "--dest",
                      "org.freedesktop.FileManager1", "--object-path",
                      "/org/freedesktop/FileManager1", "--method",
                      "org.freedesktop.FileManager1.ShowItems",
                      "['" + fileUri(abs.string()) + "']", ""},
                     10000};
        if (runCommand(call).ok()) return;
      }
      std::string folder = abs.parent_path().string();
      launchDetached("xdg-open", {folder.empty() ? "." : folder});
    }).detach();
  }

  void FatalMessage(const std::string& caption,
                    const std::string& text) override {
    std::cerr << caption << ": " << text << std::endl;
    std::string zenity = FindOnPath("zenity");
    if (zenity.empty() || !GetEnv("DISPLAY").has_value()) return;
    runCommand({zenity, {"--error", "--title=" + caption, "--text=" + text}, 0});
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  std::string HostName() override {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
  }

  std::tm LocalTime() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return tm;
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }

  std::string HomeDir() override { return GetEnv("HOME").value_or(""); }

  // Whether it exists is the caller's question.
  std::string DesktopDir() override {
    std::string home = HomeDir();
    return home.empty() ? "Desktop" : home + "/Desktop";
  }

  std::string ConfigDir() override {
    auto xdg = GetEnv("XDG_CONFIG_HOME");
    if (xdg && !xdg->empty()) return *xdg;
    std::string home = HomeDir();
    return home.empty() ? "" : home + "/.config";
  }

  std::vector<InterfaceAddress> Interfaces() override {
    std::vector<InterfaceAddress> list;
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) return list;
    auto bytesOf = [](const sockaddr* sa) -> std::vector<uint8_t> {
      if (!sa) return {};
      if (sa->sa_family == AF_INET) {
        auto* p = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        return {p, p + 4};
      }
      if (sa->sa_family == AF_INET6) {
        auto* p = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
        return {p, p + 16};
      }
      return {};
    };
    for (ifaddrs* it = head; it; it = it->ifa_next) {
      std::vector<uint8_t> addr = bytesOf(it->ifa_addr);
      if (addr.empty()) continue;
      std::vector<uint8_t> mask = bytesOf(it->ifa_netmask);
      if (mask.size() != addr.size()) mask.clear();
      list.push_back({it->ifa_name ? it->ifa_name : "", std::move(addr),
                      std::move(mask)});
    }
    ::freeifaddrs(head);
    return list;
  }

  std::vector<uint8_t> UdpLocalAddress(const std::string& ip,
                                       int port) override {
    sockaddr_storage peer{};
    socklen_t peerLen = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<uint16_t>(port));
      peerLen = sizeof *v4;
    } else if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<uint16_t>(port));
      peerLen = sizeof *v6;
    } else {
      return {};
    }
    int fd = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::vector<uint8_t> out;
    sockaddr_storage local{};
    socklen_t localLen = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), peerLen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0) {
      if (local.ss_family == AF_INET) {
        auto* p = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<sockaddr_in*>(&local)->sin_addr);
        out.assign(p, p + 4);
      } else if (local.ss_family == AF_INET6) {
        auto* p = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr);
        out.assign(p, p + 16);
      }
    }
    ::close(fd);
    return out;
  }

  bool TcpConnect(const IPv4& ip, int port, int timeout_ms) override {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&peer.sin_addr, ip.data(), 4);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    if (rc == 0) {
      ok = true;
    } else if (errno == EINPROGRESS && waitReady(fd, POLLOUT, deadlineIn(timeout_ms))) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    return ok;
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

  std::string DefaultGateway() override {
    std::string table;
    return readFile("/proc/net/route", &table) ? procRouteGateway(table) : "";
  }

  bool SolicitNeighbours(const IPv4& local, const std::vector<IPv4>& ips) override {
    return solicitNeighbours(local, ips);
  }

  // Ordered by interface, as Windows lists them.
  std::optional<std::vector<Neighbour>> Neighbours() override {
    std::string table;
    if (!readFile("/proc/net/arp", &table)) return std::nullopt;
    std::vector<ProcNeighbour> entries = procArpEntries(table);
    std::vector<std::pair<unsigned, Neighbour>> ordered;
    for (ProcNeighbour& e : entries) {
      ordered.emplace_back(::if_nametoindex(e.device.c_str()), std::move(e.neighbour));
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Neighbour> list;
    for (auto& [index, n] : ordered) list.push_back(std::move(n));
    return list;
  }

  std::optional<std::string> OSCaption() override {
    std::string release;
    if (!readFile("/etc/os-release", &release)) readFile("/usr/lib/os-release", &release);
    utsname uts{};
    std::string kernel;
    if (::uname(&uts) == 0) kernel = uts.release;
    return osCaptionOf(release, kernel);
  }

  std::optional<NetbiosStatus> NodeStatus(const std::string& ip) override {
    return QueryNodeStatus(ip, kNodeStatusWaitMs, consoleText);
  }

  // iputils waits whole seconds.
  PingResult Ping(const std::string& ip, int count) override {
    if (count < 1) return {};
    CommandResult r =
        runCommand({"ping", {"-c", std::to_string(count), "-W", "1", "--", ip}, 0});
    if (!r.started) return {};
    return parseIputilsPing(r.output + r.errors);
  }

  std::vector<std::string> ReverseLookup(const std::string& ip) override {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return {};
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host,
                      nullptr, 0, NI_NAMEREQD) != 0)
      return {};
    return {host};
  }

  bool ReadSecretLine(const std::string& prompt, std::string* out) override {
    WriteError(prompt);
    termios old{};
    bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
      termios quiet = old;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool got = static_cast<bool>(std::getline(std::cin, *out));
    if (tty) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
      std::cerr << "\n";
    }
    if (got && !out->empty() && out->back() == '\r') out->pop_back();
    return got;
  }

  void WriteError(const std::string& text) override {
    std::cerr << text << std::flush;
  }

  // Development builds run side by side (the tests start many at once).
  std::optional<std::string> RunningInstance() override { return std::nullopt; }
  void AnnounceInstance(const std::string&) override {}

  // Locks are advisory here: nothing stops a write, so a lock of another
  // process is asked about before writing. fcntl and flock locks are kept
  // apart by the kernel; either counts.
  bool HeldByAnotherProgram(const std::string& path) override {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
    bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (!held) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
      } else {
        held = errno == EWOULDBLOCK;
      }
    }
    ::close(fd);
    return held;
  }

 private:
  std::string FindOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
      return ::access(name.c_str(), X_OK) == 0 ? name : "";
    }
    std::string path = GetEnv("PATH").value_or("/usr/bin:/bin");
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      if (dir.empty()) dir = ".";
      std::string full = dir + "/" + name;
      struct stat st;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(full.c_str(), X_OK) == 0) {
        return full;
      }
      start = end + 1;
    }
    return "";
  }
};

}  // namespace

Env* Env::Default() {
  static Env* e = new PosixEnv;
  return e;
}

}  // namespace lanvela::platform
