#include "identify/webtitle.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <new>

#include "base/agent.h"
#include "base/http.h"
#include "base/parallel.h"
#include "base/self.h"
#include "base/text.h"
#include "identify/xmlscan.h"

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

// The references a title decodes, and no others.
constexpr NamedReference kTitleEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"#39", '\''}};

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

// --- Server and realm ---------------------------------------------------

constexpr std::size_t kMaxHintBytes = 64;

// The characters of an HTTP token, with those a token68 adds.
bool tokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~/").find(c) != std::string_view::npos;
}

// Server software and words that name no maker, lower case. A product
// token counts as one of them when it is one or starts with one followed
// by '-' or '_' ("GoAhead-Webs", "Apache-Coyote").
constexpr std::string_view kGenericNames[] = {
    "apache",      "nginx",      "lighttpd",    "microsoft-iis", "microsoft-httpapi",
    "goahead",     "boa",        "thttpd",      "mini_httpd",    "uhttpd",
    "jetty",       "cpp-httplib", "python",     "cpython",       "simplehttp",
    "basehttp",    "werkzeug",   "tomcat",      "openresty",     "caddy",
    "httpd",       "webserver",  "web",         "server",        "mongoose",
    "civetweb",    "node",       "express",     "gunicorn",      "uvicorn",
    "tornadoserver", "cherrypy", "kestrel",     "wsgiserver",    "waitress",
    "litespeed",   "squid",      "varnish",     "envoy",         "hiawatha",
    "cherokee",    "busybox",    "rompager",    "allegro-software-rompager",
    "appweb",      "embedthis-appweb", "embedthis-http", "virata-emweb", "cups",
    "twistedweb",  "zope",       "aiohttp",     "lwip",          "mbedthis-appweb",
    "libwebsockets", "nodejs",   "http",        "httpserver",    "embedded",
    "gsoap",       "cloudflare", "iis"};

// Words a realm often starts with that name no maker.
constexpr std::string_view kGenericRealmWords[] = {
    "login",     "log",       "restricted", "protected", "authentication", "authorization",
    "authorized", "auth",     "password",   "secure",    "security",       "private",
    "admin",     "administrator", "administration", "user", "users",        "default",
    "realm",     "management", "please",    "enter",     "welcome",        "access",
    "members",   "basic",     "digest",     "ip",        "network",        "camera",
    "router",    "device",    "home",       "system",    "config",         "configuration",
    "setup",     "settings",  "index",      "the",       "my",             "local",
    "wireless",  "internet"};

bool genericName(std::string_view token) {
  const std::string t = lowerAscii(token);
  for (std::string_view g : kGenericNames) {
    if (t == g) return true;
    if (t.size() > g.size() && t.compare(0, g.size(), g) == 0 &&
        (t[g.size()] == '-' || t[g.size()] == '_')) {
      return true;
    }
  }
  return false;
}

// The text up to the first separator of a product or a word.
std::string_view firstToken(std::string_view s, std::string_view separators) {
  s = trimUnicodeSpace(s);
  return s.substr(0, s.find_first_of(separators));
}

// The maker a realm names, by its first word; "" for a generic word, a
// file name or a word without a letter.
std::string realmHint(std::string_view realm) {
  const std::string_view word = firstToken(realm, " \t/():;,@=\"'");
  if (word.size() < 2) return "";
  bool letter = false;
  for (char c : word) letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!letter || word.find('.') != std::string_view::npos || genericName(word)) return "";
  const std::string lower = lowerAscii(word);
  for (std::string_view g : kGenericRealmWords) {
    if (lower == g) return "";
  }
  return std::string(word);
}

// --- HTTP --------------------------------------------------------------

// A GET of a start page: the first request and two redirects within one
// budget, each request on a connection of its own, the explicit port kept
// in every Host header, redirects followed only on the device's own
// address. A response whose body then failed (the byte limit, the budget,
// a broken connection) still counts. Nothing goes to the program's own
// listener: a redirect there is not followed, and a connection there (a
// name that resolves to loopback) ends the exchange.
HttpRequest startPageRequest(const std::string& url, const std::string& device) {
  HttpRequest req;
  req.url = url;
  req.timeout = kTargetBudget;
  req.verifyTls = false;
  req.environmentProxy = false;
  req.maxRedirects = kMaxRedirects;
  // A redirect to another address is at best another device and at worst
  // a host outside: only one on the device itself is followed.
  req.allowRedirect = [device](const std::string& next) { return staysOnHost(next, device); };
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
  return cutToChars(
      decodeReferences(trimUnicodeSpace(s), kTitleEntities, NumericReferences::kKept));
}

std::string pageTitle(std::string_view body) {
  re2::StringPiece inner;
  if (!RE2::PartialMatch(re2::StringPiece(body.data(), body.size()), kTitlePattern, &inner))
    return "";
  return cleanTitle(std::string_view(inner.data(), inner.size()));
}

std::string authRealm(std::string_view challenge) {
  std::size_t i = 0;
  const std::size_t n = challenge.size();
  auto token = [&] {
    const std::size_t from = i;
    while (i < n && tokenChar(challenge[i])) ++i;
    return challenge.substr(from, i - from);
  };
  auto blanks = [&] {
    while (i < n && (challenge[i] == ' ' || challenge[i] == '\t')) ++i;
  };
  while (i < n) {
    const std::string_view name = token();
    if (name.empty()) {
      ++i;  // a comma, a blank or a stray byte
      continue;
    }
    blanks();
    if (i >= n || challenge[i] != '=') continue;  // a scheme or a token68
    ++i;
    blanks();
    std::string value;
    if (i < n && challenge[i] == '"') {
      bool closed = false;
      for (++i; i < n; ++i) {
        const char c = challenge[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\' && i + 1 < n) ++i;
        if (value.size() < kMaxHintBytes * 2) value += challenge[i];
      }
      if (!closed) return "";
    } else {
      value = std::string(token());
    }
    if (equalsNoCase(name, "realm")) return boundedText(value, kMaxHintBytes);
  }
  return "";
}

WebAnswer httpProbe(const std::string& ip, const std::vector<int>& openPorts) {
  WebAnswer answer;
  try {
    // Every target at once, each within its own budget, so that a device
    // that drips its pages costs one budget, not one per port; the answer
    // is read in the targets' order, as if they had been asked in turn.
    std::vector<WebTarget> targets;
    for (WebTarget& t : webTargets(ip, openPorts))
      if (!reachesOwnListener(t.url)) targets.push_back(std::move(t));
    std::vector<HttpResponse> replies(targets.size());
    forEachParallel(targets.size(), targets.size(), [&](size_t i) {
      replies[i] = httpClient().Fetch(startPageRequest(targets[i].url, ip));
    });
    bool first = true;
    for (const HttpResponse& r : replies) {
      if (!r.responded) continue;
      if (first) {
        first = false;
        if (const auto server = r.header("Server")) {
          answer.server = boundedText(*server, kMaxHintBytes);
        }
      }
      for (const auto& [name, value] : r.headers) {
        if (!answer.realm.empty()) break;
        if (equalsNoCase(name, "WWW-Authenticate")) answer.realm = authRealm(value);
      }
      answer.title = pageTitle(r.body);
      if (!answer.title.empty()) break;
    }
  } catch (const std::bad_alloc&) {
    // What was found so far.
  }
  return answer;
}

std::string httpTitle(const std::string& ip, const std::vector<int>& openPorts) {
  return httpProbe(ip, openPorts).title;
}

std::string makerHint(const WebAnswer& answer) {
  try {
    const std::string_view product = firstToken(answer.server, " \t/(;,");
    if (!product.empty() && !genericName(product)) {
      return boundedText(product, kMaxHintBytes);
    }
    return realmHint(answer.realm);
  } catch (const std::bad_alloc&) {
    return "";
  }
}

// A device's text as the page may show it: valid UTF-8, control bytes
// blanked, trimmed, cut to max bytes on a character boundary.
std::string boundedText(std::string_view raw, std::size_t max) {
  std::string s = toValidUtf8(raw.substr(0, max * 2));
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  std::string out(trimUnicodeSpace(s));
  if (out.size() > max) {
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
    out = std::string(trimUnicodeSpace(out));
  }
  return out;
}

}  // namespace lanvela
