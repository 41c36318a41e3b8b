// Calls every operation of the platform layer once and prints what it gave.
// With --interactive it also opens the browser, a folder window, the fatal
// message box and asks for a secret line; without it nothing visible starts
// and nothing is read from standard input.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/socket.h"

namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

int main(int argc, char** argv) {
  using lanvela::platform::Command;
  using lanvela::platform::CommandResult;
  using lanvela::platform::Env;
  using lanvela::platform::env;

  bool interactive = argc > 1 && std::strcmp(argv[1], "--interactive") == 0;
  Env& e = env();
  e.PrepareProcess();

  Command ver{"cmd", {"/d", "/c", "ver"}, 3000};
  CommandResult r = e.Run(ver);
  std::printf("run cmd /d /c ver: started=%s timed_out=%s exit=%d output=%zu "
              "bytes errors=%zu bytes error=\"%s\"\n",
              yesNo(r.started), yesNo(r.timed_out), r.exit_code,
              r.output.size(), r.errors.size(), r.error.c_str());

  std::printf("host name: %s\n", e.HostName().c_str());
  std::printf("home: %s\n", e.HomeDir().c_str());
  std::printf("desktop: %s\n", e.DesktopDir().c_str());
  std::printf("config: %s\n", e.ConfigDir().c_str());
  std::printf("PATH set: %s\n", yesNo(e.GetEnv("PATH").has_value()));
  std::string windir = e.GetEnv("SystemRoot").value_or("C:\\Windows");
  std::printf("%s exists: %s\n", windir.c_str(), yesNo(e.Exists(windir)));
  std::printf("last socket error: %s\n", e.LastSocketErrorText().c_str());

  for (const auto& a : e.Interfaces()) {
    std::printf("interface \"%s\": %s/%s\n", a.name.c_str(),
                hexBytes(a.addr).c_str(), hexBytes(a.mask).c_str());
  }
  // Loopback only: the check itself never reaches another host.
  std::printf("udp local address towards 127.0.0.1: %s\n",
              hexBytes(e.UdpLocalAddress("127.0.0.1", 80)).c_str());
  std::printf("tcp connect 127.0.0.1:1: %s\n",
              yesNo(e.TcpConnect("127.0.0.1", 1, 500)));
  std::printf("udp request 127.0.0.1:9: %s\n",
              yesNo(e.UdpRequest("127.0.0.1", 9, "lanvela", 500, nullptr).has_value()));
  // A Korean name with an invalid byte in the temporary folder: written,
  // put in the place of another file, read back and removed.
  {
    namespace fs = std::filesystem;
    using lanvela::platform::pathFromUtf8;
    using lanvela::platform::utf8FromPath;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    const fs::path from = tmp / pathFromUtf8("lanvela-envcheck-\xFF-요약.tmp");
    const fs::path to = tmp / pathFromUtf8("lanvela-envcheck-요약.txt");
    std::ofstream(from, std::ios::binary) << "envcheck";
    std::error_code moved = lanvela::platform::replaceFile(from, to);
    std::ifstream in(to, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::printf("path %s: replace=\"%s\" read back=%s\n", utf8FromPath(to).c_str(),
                moved.message().c_str(), yesNo(back == "envcheck"));
    fs::remove(from, ec);
    fs::remove(to, ec);
  }

  std::tm now = e.LocalTime();
  std::printf("local time: %04d-%02d-%02d %02d:%02d:%02d\n",
              now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
              now.tm_min, now.tm_sec);

  // An invalid handle: each call fails without effect, but links.
  namespace platform = lanvela::platform;
  const platform::SocketHandle none = -1;
  platform::setNoDelay(none);
  platform::shutdownSending(none);
  platform::shutdownBoth(none);
  std::printf("wait on no socket: %d, send flags %d\n",
              platform::waitSocket(none, platform::SocketWait::kReadable, 0),
              platform::sendFlags());

  if (interactive) {
    std::printf("launch explorer: %s\n",
                yesNo(e.Launch("explorer", {e.HomeDir()})));
    e.RevealInFileManager(e.HomeDir());
    // Through the system's resolver, which may ask a DNS server.
    for (const std::string& name : e.ReverseLookup("127.0.0.1")) {
      std::printf("reverse lookup 127.0.0.1: %s\n", name.c_str());
    }
    e.OpenBrowser("about:blank");
    e.FatalMessage("envcheck", "The platform layer's message box.");
    std::string secret;
    if (e.ReadSecretLine("secret: ", &secret)) {
      std::printf("secret: %zu bytes\n", secret.size());
    } else {
      std::printf("secret: end of input\n");
    }
  }
  return 0;
}
