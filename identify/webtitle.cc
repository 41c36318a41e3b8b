#include "identify/webtitle.h"

#include <curl/curl.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "base/text.h"

namespace lanvela {
namespace {

constexpr std::size_t kMaxBody = 65536;
constexpr std::size_t kMaxTitleChars = 40;
constexpr int kMaxRequests = 3;  // the first request and two redirects
constexpr std::chrono::milliseconds kTargetBudget{2200};
constexpr const char* kUserAgent = "Lanvela/1.0";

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

void initCurlOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct Body {
  std::string bytes;
};

// Keeps the first kMaxBody bytes; a short count then ends the transfer.
std::size_t keepBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t len = size * n;
  const std::size_t take = std::min(len, kMaxBody - body->bytes.size());
  body->bytes.append(data, take);
  return take;
}

// "host[:port]" as written in the url, so an explicit default port is
// kept; "" when the url does not parse.
std::string hostOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return "";
  std::string out = host;
  curl_free(host);
  char* port = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK) {
    out += ':';
    out += port;
    curl_free(port);
  }
  return out;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

void configure(CURL* h, Body* body) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
}

// One GET within timeout. False when no response arrived; otherwise the
// body holds what was read and next the redirect address, if any.
bool fetchOnce(CURL* h, const std::string& url, std::chrono::milliseconds timeout, Body& body,
               std::string& next) {
  body.bytes.clear();
  next.clear();
  const std::string host = hostOf(url);
  if (host.empty()) return false;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& line : {"Host: " + host, std::string("Connection: close")}) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) return false;
    (void)headers.release();
    headers.reset(head);
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Errors after the status line (the byte limit, a time-out or a broken
  // connection while reading the body) still leave a response to use.
  curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
    return false;
  char* location = nullptr;
  if (status >= 300 && status < 400 &&
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    next = location;
  }
  return true;
}

// The body of a target's answer, following up to two redirects within one
// shared budget; false when no answer arrived in time.
bool fetchTarget(CURL* h, const std::string& url, Body& body) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kTargetBudget;
  std::string current = url;
  for (int request = 1;; ++request) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    std::string next;
    if (!fetchOnce(h, current, left, body, next)) return false;
    if (next.empty() || request == kMaxRequests) return true;
    current = std::move(next);
  }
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
    const std::vector<WebTarget> targets = webTargets(ip, openPorts);
    if (targets.empty()) return "";
    initCurlOnce();
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return "";
    Body body;
    body.bytes.reserve(kMaxBody);
    configure(easy.get(), &body);
    for (const WebTarget& t : targets) {
      if (!fetchTarget(easy.get(), t.url, body)) continue;
      std::string title = pageTitle(body.bytes);
      if (!title.empty()) return title;
    }
  } catch (...) {
    // Out of memory: the probe has no answer.
  }
  return "";
}

}  // namespace lanvela
