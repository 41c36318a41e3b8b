#include "identify/webtitle.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "base/agent.h"
#include "base/http.h"
#include "base/self.h"
#include "base/text.h"

namespace lanvela {
namespace {

constexpr std::size_t kMaxBody = 65536;
constexpr std::size_t kMaxTitleChars = 40;
constexpr int kMaxRedirects = 2;
constexpr std::chrono::milliseconds kTargetBudget{2200};

struct PortScheme {
  int port;
  const char* scheme;
};
constexpr std::array<PortScheme, 7> kWebPorts = {{{80, "http"},
                                                  {8080, "http"},
                                                  {8000, "http"},
                                                  {5000, "http"},
                                                  {631, "http"},
                                                  {443, "https"},
                                                  {5001, "https"}}};

// Byte-wise, so that pages in legacy encodings or with broken UTF-8 still
// match.
const RE2 kTitlePattern("(?is)<title[^>]*>(.*?)</title>", byteWise());
const RE2 kSpaceRun("\\s+", byteWise());

// One pass from left to right; replaced text is not looked at again.
std::string replaceEntities(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kPairs = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}}};
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [from, to] : kPairs) {
        if (s.substr(i, from.size()) == from) {
          out += to;
          i += from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// At most kMaxTitleChars code points, an invalid byte counting as one.
std::string cutToChars(std::string s) {
  if (codePointCount(s) <= kMaxTitleChars) return s;
  size_t end = 0;
  for (std::size_t n = 0; n < kMaxTitleChars; ++n) {
    const std::size_t len = decodeUtf8(s, end).len;
    end += len == 0 ? 1 : len;
  }
  return toValidUtf8(std::string_view(s).substr(0, end));
}

// --- HTTP --------------------------------------------------------------

// A GET of a start page: the first request and two redirects within one
// budget, each request on a connection of its own, the explicit port kept
// in every Host header. A response whose body then failed (the byte limit,
// the budget, a broken connection) still counts. Nothing goes to the
// program's own listener: a redirect there is not followed, and a
// connection there (a name that resolves to loopback) ends the exchange.
HttpRequest startPageRequest(const std::string& url) {
  HttpRequest req;
  req.url = url;
  req.timeout = kTargetBudget;
  req.verifyTls = false;
  req.environmentProxy = false;
  req.maxRedirects = kMaxRedirects;
  req.allowRedirect = [](const std::string& next) { return !reachesOwnListener(next); };
  req.allowPeer = [](const std::string& ip, int port) { return !isOwnListener(ip, port); };
  req.connections = HttpConnections::kFresh;
  req.maxBody = kMaxBody;
  req.headers = {"Connection: close"};
  req.userAgent = std::string(kProbeUserAgent);
  req.acceptEncoding = "gzip";
  req.http11 = true;
  req.hostAsWritten = true;
  return req;
}

}  // namespace

std::vector<WebTarget> webTargets(const std::string& ip, const std::vector<int>& openPorts) {
  std::vector<WebTarget> out;
  for (const auto& [port, scheme] : kWebPorts) {
    if (std::find(openPorts.begin(), openPorts.end(), port) == openPorts.end()) continue;
    const std::string s = scheme;
    out.push_back({s + "://" + ip + ":" + std::to_string(port) + "/", s == "https"});
  }
  return out;
}

std::string cleanTitle(std::string_view raw) {
  std::string s(raw);
  RE2::GlobalReplace(&s, kSpaceRun, " ");
  return cutToChars(replaceEntities(trimUnicodeSpace(s)));
}

std::string pageTitle(std::string_view body) {
  re2::StringPiece inner;
  if (!RE2::PartialMatch(re2::StringPiece(body.data(), body.size()), kTitlePattern, &inner))
    return "";
  return cleanTitle(std::string_view(inner.data(), inner.size()));
}

std::string httpTitle(const std::string& ip, const std::vector<int>& openPorts) {
  try {
    for (const WebTarget& t : webTargets(ip, openPorts)) {
      if (reachesOwnListener(t.url)) continue;
      const HttpResponse r = httpClient().Fetch(startPageRequest(t.url));
      if (!r.responded) continue;
      std::string title = pageTitle(r.body);
      if (!title.empty()) return title;
    }
  } catch (...) {
    // Out of memory: the probe has no answer.
  }
  return "";
}

}  // namespace lanvela
