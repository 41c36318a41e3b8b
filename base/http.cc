#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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
    } catch (...) {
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

struct Sink {
  bool keep = true;
  std::size_t limit = 0;
  std::string body;
  int64_t bytes = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  sink->bytes += static_cast<int64_t>(n);
  if (!sink->keep) return n;
  try {
    sink->body.append(data, std::min(n, sink->limit - sink->body.size()));
  } catch (...) {
    return 0;
  }
  // Any answer but n stops the transfer: once full, the rest is not wanted.
  return sink->body.size() == sink->limit ? 0 : n;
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
  if (!req.environmentProxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (req.http11) {
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  if (!req.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, req.userAgent.c_str());
  if (!req.acceptEncoding.empty()) {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, req.acceptEncoding.c_str());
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
}

// One request within left. The status (0: no response) and, for a 3xx
// with a Location, the absolute address it points to.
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
  if (status >= 300 && status < 400 &&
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
    try {
      exchange(req, start, r);
    } catch (...) {
      r = HttpResponse{};
    }
    return r;
  }
};

std::atomic<HttpClient*> g_installed{nullptr};

}  // namespace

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
