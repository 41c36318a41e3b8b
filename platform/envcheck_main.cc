// Calls every operation of the platform layer once and prints what it gave.
// With --interactive it also opens the browser, a folder window, the fatal
// message box and asks for a secret line; without it nothing visible starts
// and nothing is read from standard input.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/env.h"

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

  Command ver{"cmd", {"/c", "ver"}, 3000};
  CommandResult r = e.Run(ver);
  std::printf("run cmd /c ver: started=%s timed_out=%s exit=%d output=%zu "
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
  std::tm now = e.LocalTime();
  std::printf("local time: %04d-%02d-%02d %02d:%02d:%02d\n",
              now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
              now.tm_min, now.tm_sec);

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
