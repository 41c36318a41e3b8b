// The printer probe over HTTP: against loopback stand-ins that answer with
// bodies a real print server sent (see ipp_test.cc for how they were
// captured), and against a real cupsd the test starts in a mount namespace
// of its own (a private /run) inside the test's network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/self.h"
#include "identify/ipp.h"
#include "platform/fixture_testing.h"

namespace lanvela {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Posted {
  std::string path, contentType, body;
};

// "" from the handler: the connection is held and never answered.
using Handler = std::function<std::string(const Posted&)>;

std::string httpReply(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: application/ipp\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A print server's port 631 on a loopback address, one request per
// connection; records what was posted.
class PrintPort {
 public:
  PrintPort(const std::string& ip, Handler handler) : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(631);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("cannot listen on " + ip + ":631");
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~PrintPort() {
    stop_ = true;
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  std::vector<Posted> posted() {
    std::lock_guard lock(mu_);
    return posted_;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      timeval tv{3, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string in;
      char buf[4096];
      std::size_t headEnd = std::string::npos, want = 0;
      while (true) {
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
          const std::size_t cl = in.find("Content-Length: ");
          want = cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0;
        }
        if (headEnd != std::string::npos && in.size() >= headEnd + 4 + want) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      Posted req;
      const std::size_t sp = in.find(' ');
      req.path = in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
      const std::size_t ct = in.find("Content-Type: ");
      if (ct != std::string::npos)
        req.contentType = in.substr(ct + 14, in.find("\r\n", ct) - ct - 14);
      if (headEnd != std::string::npos) req.body = in.substr(headEnd + 4);
      {
        std::lock_guard lock(mu_);
        posted_.push_back(req);
      }
      const std::string reply = handler_(req);
      if (reply.empty()) {
        held_.push_back(c);
        continue;
      }
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  Handler handler_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<Posted> posted_;
  std::vector<int> held_;
  std::thread thread_;
};

std::tuple<std::string, std::string, std::string> fields(const IppInfo& i) {
  return {i.makeAndModel, i.info, i.name};
}

TEST(IppQuery, DriverlessPrinterAnswersAtIppPrint) {
  const std::string ip = "127.0.0.50";
  PrintPort printer(ip, [](const Posted& p) {
    return p.path == "/ipp/print" ? httpReply(200, fixture("ipp_cups_get_printer_attributes.bin"))
                                  : httpReply(404, "");
  });
  EXPECT_EQ(fields(ippQuery(ip)),
            std::make_tuple("Local Raw Printer", "Office colour printer", "Office"));
  const auto posted = printer.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].path, "/ipp/print");
  EXPECT_EQ(posted[0].contentType, "application/ipp");
  EXPECT_EQ(posted[0].body,
            ippRequest(kIppGetPrinterAttributes, 1, "ipp://127.0.0.50:631/ipp/print"));
}

TEST(IppQuery, PrintServerAskedForItsDefaultQueue) {
  struct {
    const char* what;
    std::string atIppPrint;
  } cases[] = {
      {"IPP not found", httpReply(200, fixture("ipp_cups_ipp_print_not_found.bin"))},
      {"HTTP not found", httpReply(404, "")},
      {"not IPP", httpReply(200, "<html>hello</html>")},
      {"connection closed", "HTTP/1.1 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    const std::string ip = "127.0.0.51";
    PrintPort server(ip, [&](const Posted& p) {
      return p.path == "/" ? httpReply(200, fixture("ipp_cups_get_default.bin")) : c.atIppPrint;
    });
    EXPECT_EQ(fields(ippQuery(ip)),
              std::make_tuple("Acme LaserPro 2040", "접수실 프린터", "Reception"))
        << c.what;
    const auto posted = server.posted();
    ASSERT_EQ(posted.size(), 2u) << c.what;
    EXPECT_EQ(posted[0].path, "/ipp/print") << c.what;
    EXPECT_EQ(posted[1].path, "/") << c.what;
    EXPECT_EQ(posted[1].body, ippRequest(kIppCupsGetDefault, 2, "")) << c.what;
  }
}

TEST(IppQuery, NothingWithoutAnAnswer) {
  struct {
    const char* what;
    Handler handler;
  } cases[] = {
      {"IPP errors",
       [](const Posted&) { return httpReply(200, fixture("ipp_cups_ipp_print_not_found.bin")); }},
      {"a redirect is not followed",
       [](const Posted& p) {
         return p.path == "/elsewhere"
                    ? httpReply(200, fixture("ipp_cups_get_default.bin"))
                    : std::string(
                          "HTTP/1.1 307 X\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
       }},
      {"silent server", [](const Posted&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    const std::string ip = "127.0.0.52";
    PrintPort server(ip, c.handler);
    EXPECT_TRUE(ippQuery(ip).empty()) << c.what;
    EXPECT_EQ(server.connections(), 2) << c.what;
  }
  EXPECT_TRUE(ippQuery("127.0.0.53").empty());  // nothing listens
}

TEST(IppQuery, NeverAsksTheOwnListener) {
  PrintPort own("127.0.0.1",
                [](const Posted&) { return httpReply(200, fixture("ipp_cups_get_default.bin")); });
  {
    ScopedOwnPort scoped(631);
    EXPECT_TRUE(ippQuery("127.0.0.1").empty());
    EXPECT_TRUE(ippQuery("localhost").empty());
  }
  EXPECT_EQ(own.connections(), 0);
  EXPECT_FALSE(ippQuery("127.0.0.1").empty());
}

// --- A real cupsd ------------------------------------------------------

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out) << path;
}

bool accepts(const std::string& ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// cupsd on 127.0.0.1:631 with its configuration, spool, cache, state and
// logs under a folder of its own, in a session of its own with a private
// /run; ended by its process group.
class Cupsd {
 public:
  Cupsd() {
    char tmpl[] = "/tmp/lanvela-ipp-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    const fs::path conf = root_ / "conf";
    fs::create_directories(conf / "ppd");
    for (const char* d : {"spool", "spool/tmp", "cache", "state", "state/certs", "log"}) {
      fs::create_directories(root_ / d);
    }
    writeFile(conf / "cupsd.conf",
              "Listen 127.0.0.1:631\nBrowsing No\nBrowseLocalProtocols none\n"
              "DefaultAuthType None\nWebInterface No\nLogLevel warn\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    const std::string r = root_.string();
    writeFile(conf / "cups-files.conf",
              "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r +
                  "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nErrorLog " + r +
                  "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                  "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n");
    writeFile(
        conf / "printers.conf",
        "<DefaultPrinter Ward>\nInfo 병동 프린터\nMakeModel Acme LaserPro 3050\n"
        "DeviceURI file:///dev/null\nState Idle\nAccepting Yes\nShared Yes\n</DefaultPrinter>\n"
        "<Printer Other>\nInfo Other\nMakeModel Acme Other\nDeviceURI file:///dev/null\n"
        "State Idle\nAccepting Yes\nShared Yes\n</Printer>\n");
    writeFile(conf / "ppd" / "Ward.ppd",
              "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
              "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
              "*PCFileName: \"ACME3050.PPD\"\n*Manufacturer: \"Acme\"\n"
              "*Product: \"(LaserPro 3050)\"\n*ModelName: \"Acme LaserPro 3050\"\n"
              "*ShortNickName: \"Acme LaserPro 3050\"\n*NickName: \"Acme LaserPro 3050\"\n"
              "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
              "*DefaultColorSpace: Gray\n*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
              "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
              "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"18 36 577 806\"\n"
              "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n");
    const passwd* lp = ::getpwnam("lp");
    if (lp == nullptr) throw std::runtime_error("no lp user");
    for (const char* d : {"spool", "spool/tmp", "cache", "state", "state/certs", "log"}) {
      const fs::path p = root_ / d;
      if (::chown(p.c_str(), 0, lp->pw_gid) != 0 || ::chmod(p.c_str(), 0775) != 0) {
        throw std::runtime_error("chown");
      }
    }
    ::chmod(root_.c_str(), 0755);
    const std::string command =
        "mount -t tmpfs tmpfs /run && hostname lvipp-cups && exec cupsd -f -c " + r +
        "/conf/cupsd.conf -s " + r + "/conf/cups-files.conf";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::execlp("unshare", "unshare", "--mount", "--uts", "--", "sh", "-c", command.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Cupsd() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string errorLog() const {
    std::ifstream in(root_ / "log" / "error_log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool running() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
};

TEST(IppQuery, RealPrintServer) {
  if (::access("/usr/sbin/cupsd", X_OK) != 0 || ::geteuid() != 0) {
    GTEST_SKIP() << "needs cupsd (cups-daemon) and root";
  }
  Cupsd cupsd;
  for (int i = 0; i < 100 && cupsd.running() && !accepts("127.0.0.1", 631); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(accepts("127.0.0.1", 631)) << cupsd.errorLog();
  EXPECT_EQ(fields(ippQuery("127.0.0.1")),
            std::make_tuple("Acme LaserPro 3050", "병동 프린터", "Ward"))
      << cupsd.errorLog();
}

}  // namespace
}  // namespace lanvela
