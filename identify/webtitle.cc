#include "identify/webtitle.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "base/http.h"
#include "identify/text.h"

namespace lanvela {
namespace {

constexpr std::size_t kMaxBody = 65536;
constexpr std::size_t kMaxTitleChars = 40;
constexpr int kMaxRedirects = 2;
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

// --- UTF-8 -------------------------------------------------------------

// The code point of the valid UTF-8 sequence at s[i] and its length; a
// length of 0 when s[i] starts no valid sequence (overlong forms,
// surrogates and values past U+10FFFF included).
struct Decoded {
  char32_t cp;
  std::size_t len;
};

Decoded decodeAt(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 0};
  }
  if (i + len > s.size()) return {0, 0};
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = at(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decodeAt(s, 0);
    if (d.len == 0 || !isUnicodeSpace(d.cp)) break;
    s.remove_prefix(d.len);
  }
  while (!s.empty()) {
    // Every white-space character is at most three bytes long.
    std::size_t cut = 0;
    for (std::size_t len = 1; len <= 3 && len <= s.size() && cut == 0; ++len) {
      const Decoded d = decodeAt(s, s.size() - len);
      if (d.len == len && isUnicodeSpace(d.cp)) cut = len;
    }
    if (cut == 0) break;
    s.remove_suffix(cut);
  }
  return s;
}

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
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const Decoded d = decodeAt(s, i);
    i += d.len == 0 ? 1 : d.len;
  }
  if (count <= kMaxTitleChars) return s;
  std::string out;
  std::size_t i = 0;
  for (std::size_t n = 0; n < kMaxTitleChars; ++n) {
    const Decoded d = decodeAt(s, i);
    if (d.len == 0) {
      out += "\xEF\xBF\xBD";
      i += 1;
    } else {
      out.append(s, i, d.len);
      i += d.len;
    }
  }
  return out;
}

// --- HTTP --------------------------------------------------------------

// A GET of a start page: the first request and two redirects within one
// budget, each request on a connection of its own, the explicit port kept
// in every Host header. A response whose body then failed (the byte limit,
// the budget, a broken connection) still counts.
HttpRequest startPageRequest(const std::string& url) {
  HttpRequest req;
  req.url = url;
  req.timeout = kTargetBudget;
  req.verifyTls = false;
  req.environmentProxy = false;
  req.maxRedirects = kMaxRedirects;
  req.connections = HttpConnections::kFresh;
  req.maxBody = kMaxBody;
  req.headers = {"Connection: close"};
  req.userAgent = kUserAgent;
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
