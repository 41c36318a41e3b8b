// libFuzzer target: a request as the routes see it, and what every endpoint
// reads from it: the server's same-site and probe checks on the header, the
// guard's token, the sign-in password, the survey's client name and range,
// the ping address and the monitor summary's client name.
//
// The input is the request target, a line end, header lines ("Name: value")
// up to an empty line, then the body; its first byte chooses the method. A
// "TOKEN" in the target or the body stands for the session token, so that
// the accepted side of the guard is reached too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/agent.h"
#include "base/text.h"
#include "export/save.h"
#include "platform/ipv4_text.h"
#include "shell/auth.h"
#include "shell/reply.h"
#include "shell/server.h"
#include "survey/environment.h"
#include "survey/history.h"
#include "tools/ping.h"

namespace {

constexpr int kPort = 8123;

std::string withToken(std::string_view s) {
  std::string out(s);
  for (size_t at = out.find("TOKEN"); at != std::string::npos; at = out.find("TOKEN", at))
    out.replace(at, 5, lanvela::sessionToken());
  return out;
}

// Whether s is a dotted-decimal IPv4 address as its own numbers write it
// back: four numbers of at most 255, none with a leading zero.
bool canonicalIPv4(std::string_view s) {
  using lanvela::platform::LeadingZeros;
  const auto octets = lanvela::platform::parseDottedIPv4(s, LeadingZeros::kAllowed);
  if (!octets) return false;
  std::string back;
  for (uint8_t octet : *octets) back += (back.empty() ? "" : ".") + std::to_string(octet);
  return back == s;
}

// Valid UTF-8 without a control byte or one of \ / : * ? " < > |.
bool fileNamePart(std::string_view s) {
  if (!lanvela::validUtf8(s)) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) !=
                                     std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  static const bool ready = [] {
    authInit();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  httplib::Request req;
  req.method = kMethods[data[0] % 6];
  size_t nl = rest.find('\n');
  req.target = withToken(rest.substr(0, nl));
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  while (!rest.empty()) {
    nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace(std::string(line.substr(0, colon)),
                        std::string(trimAsciiSpace(line.substr(colon + 1))));
  }
  req.body = withToken(rest);

  // The server's checks before routing.
  if (sameSiteRequest(req, kPort)) {
    const std::string host = lowerAscii(req.get_header_value("Host"));
    if (host != "127.0.0.1:8123" && host != "localhost:8123") __builtin_trap();
  }
  if (probeRequest(req)) {
    bool named = false;
    auto [first, last] = req.headers.equal_range("User-Agent");
    for (auto it = first; it != last; ++it)
      named = named || it->second.find(kProbeUserAgent) != std::string::npos;
    if (!named) __builtin_trap();
  }

  // The guard: the query's t, else the form's, is the session token.
  std::string candidate = queryValue(req, "t").value_or("");
  if (candidate.empty()) candidate = formValue(req, "t");
  if (validToken(req) != (candidate == sessionToken())) __builtin_trap();

  // "/login": any password hashes to 64 lowercase hex digits.
  const std::string digest = hashPw(formValue(req, "pw"));
  if (digest.size() != 64 ||
      digest.find_first_not_of("0123456789abcdef") != std::string::npos)
    __builtin_trap();

  // "/scan": the typed range (three numbers, which a host number makes an
  // address) and the client's history file.
  const std::string net = normNet(queryValue(req, "net").value_or(""));
  if (!net.empty() && (!canonicalIPv4(net + ".0") || normNet(net) != net)) __builtin_trap();
  const std::string site = queryValue(req, "site").value_or("");
  const std::string hist = histName(site);
  if (!fileNamePart(hist) || !hist.ends_with(".json") || hist.size() <= 5) __builtin_trap();

  // "/pingrun": an address that is accepted is one as it stands.
  const std::string ip = queryValue(req, "ip").value_or("");
  if (validIP(ip)) {
    if (ip.find(':') == std::string::npos) {
      if (!canonicalIPv4(ip)) __builtin_trap();
    } else if (ip.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
      __builtin_trap();
    }
  }

  // "/savemon": the client part of the summary's file name.
  const std::string part = sanitize(site);
  if (part.empty() || !fileNamePart(part)) __builtin_trap();
  if (part.front() == ' ' || part.back() == ' ') __builtin_trap();
  return 0;
}
