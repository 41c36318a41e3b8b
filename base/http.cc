#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "base/gzip.h"
#include "base/text.h"

namespace lanvela {

HttpClient::~HttpClient() = default;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kIdleConnectionSeconds = 90;

void initCurlOnce() {
  // A function-local static: the first caller initialises, others wait.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// The keep-alive pool of the process. libcurl's shared connection cache
// is not safe across threads, so the pool lends whole easy handles, each
// with the connections it keeps, to one exchange at a time; name lookups
// and TLS sessions are shared through one share handle. Never destroyed.
class Pool {
 public:
  Pool() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  CURLSH* share() const { return share_; }

  // The handle idle the shortest (its connections the likeliest alive),
  // its options reset; a new one when none is idle.
  CURL* take() {
    CURL* h = nullptr;
    {
      std::lock_guard guard(idleMu_);
      if (!idle_.empty()) {
        h = idle_.back();
        idle_.pop_back();
      }
    }
    if (h == nullptr) return curl_easy_init();
    curl_easy_reset(h);
    return h;
  }

  void give(CURL* h) {
    std::lock_guard guard(idleMu_);
    try {
      idle_.push_back(h);
    } catch (const std::bad_alloc&) {
      curl_easy_cleanup(h);
    }
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->mutexFor(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->mutexFor(data).unlock();
  }
  std::mutex& mutexFor(curl_lock_data data) {
    return mutexes_[data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE];
  }

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
  std::mutex idleMu_;
  std::vector<CURL*> idle_;
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// The easy handle of one exchange: from the pool and back to it, or its
// own.
class Handle {
 public:
  explicit Handle(bool pooled) : pooled_(pooled) {
    h_ = pooled ? pool().take() : curl_easy_init();
  }
  ~Handle() {
    if (h_ == nullptr) return;
    if (pooled_) {
      pool().give(h_);
    } else {
      curl_easy_cleanup(h_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  CURL* get() const { return h_; }

 private:
  bool pooled_;
  CURL* h_;
};

using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::string_view trimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

struct Sink {
  bool keep = true;
  std::size_t limit = 0;
  bool gzipOffered = false;
  std::string body;
  int64_t bytes = 0;

  // The response under way: its content codings, lower case, and how its
  // body is taken once the first bytes arrive.
  enum class Mode { kUndecided, kAsItIs, kGunzip, kBroken };
  std::vector<std::string> codings;
  Mode mode = Mode::kUndecided;
  Gunzip gunzip;
  bool decodedAny = false;
  std::string early;  // raw bytes before the first decoded one, up to limit
  int64_t earlyBytes = 0;
  bool full = false;
  std::vector<std::pair<std::string, std::string>> headers;
  bool lastHeaderKept = false;  // whether a folded line has a field to join

  void beginResponse() {
    codings.clear();
    headers.clear();
    lastHeaderKept = false;
    mode = Mode::kUndecided;
    gunzip.reset();
    decodedAny = false;
    early.clear();
    earlyBytes = 0;
    full = false;
  }

  // Counts and keeps body bytes; false once the kept body is full.
  bool take(const char* data, size_t n) {
    bytes += static_cast<int64_t>(n);
    if (!keep) return true;
    body.append(data, std::min(n, limit - body.size()));
    full = body.size() == limit;
    return !full;
  }

  bool gzipAlone() const {
    std::vector<std::string> named;
    for (const std::string& c : codings) {
      if (c != "identity") named.push_back(c);
    }
    return named.size() == 1 && (named[0] == "gzip" || named[0] == "x-gzip");
  }

  // False: the transfer is to stop.
  bool onBytes(const char* data, size_t n) {
    if (mode == Mode::kUndecided) {
      mode = gzipOffered && gzipAlone() ? Mode::kGunzip : Mode::kAsItIs;
    }
    switch (mode) {
      case Mode::kUndecided:
      case Mode::kAsItIs:
        return take(data, n);
      case Mode::kBroken:
        return false;
      case Mode::kGunzip:
        break;
    }
    if (!decodedAny) {
      early.append(data, std::min(n, limit - early.size()));
      earlyBytes += static_cast<int64_t>(n);
    }
    const bool decoded = gunzip.feed(data, n, [this](const char* piece, size_t m) {
      if (!decodedAny) {
        decodedAny = true;
        early.clear();
        early.shrink_to_fit();
      }
      return take(piece, m);
    });
    if (decoded) return !full;
    if (decodedAny) {
      // What was decoded before the fault stands.
      mode = Mode::kBroken;
      return false;
    }
    // Not gzip after all: the body as it arrived.
    mode = Mode::kAsItIs;
    const int64_t seen = earlyBytes;
    const bool more = take(early.data(), early.size());
    bytes = seen;
    early.clear();
    return more;
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Nothing may pass through libcurl; keeping the bytes can only run out
  // of memory.
  try {
    // Any answer but n stops the transfer: once full, the rest is not wanted.
    return sink->onBytes(data, n) ? n : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Keeps one header line of the response under way, within the bounds.
void keepHeader(Sink& sink, std::string_view line) {
  const std::string_view text = trimBlanks(line);
  if (text.empty()) return;
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the field before it.
    if (!sink.lastHeaderKept) return;
    auto& [name, value] = sink.headers.back();
    const size_t used = std::min(kMaxResponseHeaderBytes, name.size() + value.size());
    const size_t room = kMaxResponseHeaderBytes - used;
    if (room <= 1) return;
    if (!value.empty()) value += ' ';
    value.append(text.substr(0, room - 1));
    return;
  }
  sink.lastHeaderKept = false;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || sink.headers.size() >= kMaxResponseHeaders) return;
  std::string name(trimBlanks(text.substr(0, colon)).substr(0, kMaxResponseHeaderBytes));
  if (name.empty()) return;
  const std::string_view value = trimBlanks(text.substr(colon + 1));
  std::string kept(value.substr(0, kMaxResponseHeaderBytes - name.size()));
  sink.headers.emplace_back(std::move(name), std::move(kept));
  sink.lastHeaderKept = true;
}

// Notes the content codings of each response; a status line starts a new
// one (an interim 1xx response comes before the final one).
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  try {
    if (line.substr(0, 5) == "HTTP/") {
      sink->beginResponse();
      return n;
    }
    // Trailers (after the body) are not the response's head.
    if (sink->mode != Sink::Mode::kUndecided) return n;
    keepHeader(*sink, line);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name;
    for (char c : trimBlanks(line.substr(0, colon))) name += lowerAscii(c);
    if (name != "content-encoding") return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty()) {
      const size_t comma = value.find(',');
      std::string coding;
      for (char c : trimBlanks(value.substr(0, comma))) coding += lowerAscii(c);
      if (!coding.empty()) sink->codings.push_back(std::move(coding));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  } catch (const std::bad_alloc&) {
    return 0;  // nothing may pass through libcurl
  }
  return n;
}

int onConnection(void* user, char* peerIp, char*, int peerPort, int) {
  const auto* req = static_cast<const HttpRequest*>(user);
  try {
    return req->allowPeer(peerIp ? peerIp : "", peerPort) ? CURL_PREREQFUNC_OK
                                                          : CURL_PREREQFUNC_ABORT;
  } catch (const std::exception&) {
    return CURL_PREREQFUNC_ABORT;  // the caller's check failed: no peer is allowed
  }
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "host[:port]" as written in the url; "" when the url does not parse.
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

bool append(Headers& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) return false;
  (void)list.release();
  list.reset(head);
  return true;
}

// The header lines of one request; false when they cannot be made.
bool headersFor(const HttpRequest& req, const std::string& url, bool posting,
                Headers& list) {
  if (req.hostAsWritten) {
    const std::string host = hostOf(url);
    if (host.empty() || !append(list, "Host: " + host)) return false;
  }
  if (!req.acceptEncoding.empty() &&
      !append(list, "Accept-Encoding: " + req.acceptEncoding)) {
    return false;
  }
  for (const std::string& line : req.headers) {
    if (!append(list, line)) return false;
  }
  // The body goes at once.
  if (posting && !append(list, "Expect:")) return false;
  return true;
}

// The options that hold for every request of the exchange.
void configure(CURL* h, const HttpRequest& req, Sink* sink) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, req.verifyTls ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, req.verifyTls ? 2L : 0L);
  // Windows' TLS asks the certificate's revocation servers, which clinic
  // firewalls and inspecting proxies often block: an answer that cannot be
  // had is no reason to refuse (a certificate known revoked still is).
  // Other TLS libraries ignore the flag.
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!req.environmentProxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (req.http11) {
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  if (!req.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, req.userAgent.c_str());
  // Bodies are decoded here, gzip alone: libcurl would fail a body whose
  // coding it does not know.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (req.allowPeer) {
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnection);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, const_cast<HttpRequest*>(&req));
  }
  switch (req.connections) {
    case HttpConnections::kExchange:
      break;
    case HttpConnections::kPooled:
      curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
      if (pool().share() != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, pool().share());
      break;
    case HttpConnections::kFresh:
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
      break;
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, sink);
}

// One request within left. The status (0: no response) and, for a
// redirect with a Location, the absolute address it points to.
long perform(CURL* h, const HttpRequest& req, const std::string& url, bool posting,
             std::chrono::milliseconds left, std::string& next) {
  next.clear();
  Headers headers(nullptr, curl_slist_free_all);
  if (!headersFor(req, url, posting, headers)) return 0;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  if (posting) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.post->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.post->data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // Errors after the status line (the byte limit, the deadline, a broken
  // connection while reading the body) still leave the response.
  curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  char* location = nullptr;
  if (isRedirect(status) &&
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    next = location;
  }
  return status;
}

void exchange(const HttpRequest& req, Clock::time_point start, HttpResponse& r) {
  Handle handle(req.connections == HttpConnections::kPooled);
  CURL* h = handle.get();
  if (h == nullptr) return;
  Sink sink;
  sink.keep = req.keepBody;
  sink.limit = req.maxBody;
  sink.gzipOffered = !req.acceptEncoding.empty();
  configure(h, req, &sink);
  const Clock::time_point deadline = start + req.timeout;
  std::string url = req.url;
  bool posting = req.post.has_value();
  for (int hop = 0;; ++hop) {
    r.url = url;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    sink.body.clear();
    sink.bytes = 0;
    sink.beginResponse();
    std::string next;
    const long status = perform(h, req, url, posting, left, next);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status == 0) return;
    if (!next.empty() && hop < req.maxRedirects &&
        (!req.allowRedirect || req.allowRedirect(next))) {
      posting = posting && (status == 307 || status == 308);
      url = std::move(next);
      continue;
    }
    r.responded = true;
    r.status = static_cast<int>(status);
    r.body = std::move(sink.body);
    r.bodyBytes = sink.bytes;
    r.headers = std::move(sink.headers);
    r.redirectUrl = std::move(next);
    return;
  }
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient() { initCurlOnce(); }

  HttpResponse Fetch(const HttpRequest& req) override {
    const Clock::time_point start = Clock::now();
    HttpResponse r;
    // Without memory, or when a caller's check throws, no response.
    try {
      exchange(req, start, r);
    } catch (const std::exception&) {
      r = HttpResponse{};
    }
    return r;
  }
};

std::atomic<HttpClient*> g_installed{nullptr};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, value] : headers) {
    if (equalsNoCase(n, name)) return value;
  }
  return std::nullopt;
}

std::optional<UrlTarget> urlTarget(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // The flags the client itself reads a url with.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  UrlTarget t;
  t.host = host;
  curl_free(host);
  char* port = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  t.port = std::atoi(port);
  curl_free(port);
  for (char c : t.host) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') {
    t.host = t.host.substr(1, t.host.size() - 2);
  }
  if (t.port <= 0) return std::nullopt;
  return t;
}

HttpClient& curlHttpClient() {
  static HttpClient* c = new CurlHttpClient;
  return *c;
}

HttpClient& httpClient() {
  HttpClient* c = g_installed.load(std::memory_order_acquire);
  return c ? *c : curlHttpClient();
}

ScopedHttpClient::ScopedHttpClient(HttpClient& client)
    : previous_(g_installed.exchange(&client, std::memory_order_acq_rel)) {}

ScopedHttpClient::~ScopedHttpClient() {
  g_installed.store(previous_, std::memory_order_release);
}

}  // namespace lanvela
