// The libcurl client against servers on 127.0.0.1, inside a network
// namespace of its own.
#include "base/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/loopback_testing_posix.h"

namespace lanvela {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const bool kNoProxy = [] {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                        "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(v);
  }
  return true;
}();

// An httplib server on 127.0.0.1 served from a thread of its own; port 0
// lets the system pick.
class Stub {
 public:
  explicit Stub(httplib::Server& server, int port = 0) : server_(server) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_keep_alive_max_count(1000);
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~Stub() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server& server_;
  int port_ = -1;
  std::thread thread_;
};

// What a server saw of one request.
struct Seen {
  std::string method, path, host, userAgent, expect, contentType, extra;
  std::size_t bodySize = 0;
  int remotePort = 0;
};

std::string bigBody() {
  std::string s;
  while (s.size() < 100000) s += "0123456789";
  return s;
}

// The test site on 127.0.0.1:80:
//   /r/N        N > 0: a 302 to /r/N-1 whose body is "hop N"; /r/0: "end"
//   /see/NNN    a redirect of status NNN to /echo
//   /echo       "ok", to GET and POST
//   /big        100,000 bytes of text
class Site {
 public:
  Site() {
    server_.Get(R"(/r/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      const int n = std::stoi(req.matches[1]);
      if (n > 0) {
        res.status = 302;
        res.set_header("Location", "/r/" + std::to_string(n - 1));
      }
      res.set_content(n > 0 ? "hop " + std::to_string(n) : "end", "text/plain");
    });
    auto see = [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/echo");
      res.set_content("see", "text/plain");
    };
    server_.Get(R"(/see/(\d+))", see);
    server_.Post(R"(/see/(\d+))", see);
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content("ok", "text/plain");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(bigBody(), "text/plain");
    });
  }

  std::string url(const std::string& path) const { return stub_.url(path); }

  // The requests seen since the last call.
  std::vector<Seen> take() {
    std::lock_guard lock(mu_);
    return std::exchange(seen_, {});
  }

 private:
  void note(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, req.get_header_value("Host"),
                     req.get_header_value("User-Agent"), req.get_header_value("Expect"),
                     req.get_header_value("Content-Type"), req.get_header_value("X-Extra"),
                     req.body.size(), req.remote_port});
  }

  httplib::Server server_;
  Stub stub_{server_, 80};
  std::mutex mu_;
  std::vector<Seen> seen_;
};

Site& site() {
  static Site* s = new Site;
  return *s;
}

// A listening socket on 127.0.0.1 that accepts and answers each connection
// with reply once its request head arrived (never, when reply is empty),
// then holds it open until destroyed.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = platform::testing::listenOnLoopback(&port_);
    EXPECT_GE(fd_, 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    for (int c : open_) ::close(c);
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (reply_.empty() || ::poll(&p, 1, 50) <= 0) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      open_.push_back(c);
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (stop_ || ::poll(&q, 1, 50) < 0) return;
        if (q.revents == 0) continue;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      (void)::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> open_;
  std::thread thread_;
};

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<std::string> pathsOf(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const Seen& s : seen) out.push_back(s.path);
  return out;
}

HttpRequest get(const std::string& url) {
  HttpRequest req;
  req.url = url;
  req.timeout = 5s;
  return req;
}

TEST(Fetch, RedirectsUpToTheCountAndThroughTheHook) {
  struct {
    const char* name;
    int maxRedirects;
    std::string refused;  // the hook refuses this path
    int status;
    std::string body, url, redirectUrl;
    std::vector<std::string> seen, asked;
  } cases[] = {
      {"none followed", 0, "", 302, "hop 3", "/r/3", "/r/2", {"/r/3"}, {}},
      {"count spent", 2, "", 302, "hop 1", "/r/1", "/r/0", {"/r/3", "/r/2", "/r/1"},
       {"/r/2", "/r/1"}},
      {"to the end", 10, "", 200, "end", "/r/0", "", {"/r/3", "/r/2", "/r/1", "/r/0"},
       {"/r/2", "/r/1", "/r/0"}},
      {"hook refuses", 10, "/r/1", 302, "hop 2", "/r/2", "/r/1", {"/r/3", "/r/2"},
       {"/r/2", "/r/1"}},
  };
  for (const auto& c : cases) {
    site().take();
    HttpRequest req = get(site().url("/r/3"));
    req.maxRedirects = c.maxRedirects;
    std::vector<std::string> asked;
    req.allowRedirect = [&](const std::string& next) {
      asked.push_back(next);
      return next != site().url(c.refused);
    };
    const HttpResponse r = curlHttpClient().Fetch(req);
    EXPECT_TRUE(r.responded) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.bodyBytes, static_cast<int64_t>(c.body.size())) << c.name;
    EXPECT_EQ(r.url, site().url(c.url)) << c.name;
    EXPECT_EQ(r.redirectUrl, c.redirectUrl.empty() ? "" : site().url(c.redirectUrl)) << c.name;
    EXPECT_EQ(pathsOf(site().take()), c.seen) << c.name;
    std::vector<std::string> wantAsked;
    for (const std::string& p : c.asked) wantAsked.push_back(site().url(p));
    EXPECT_EQ(asked, wantAsked) << c.name;
  }
}

TEST(Fetch, OnlyRedirectStatusesAreFollowed) {
  for (int status : {300, 301, 302, 303, 304, 305, 306, 307, 308}) {
    site().take();
    HttpRequest req = get(site().url("/see/" + std::to_string(status)));
    req.maxRedirects = 1;
    const HttpResponse r = curlHttpClient().Fetch(req);
    const bool follows = status != 300 && status != 304 && status != 305 && status != 306;
    EXPECT_TRUE(r.responded) << status;
    EXPECT_EQ(r.status, follows ? 200 : status) << status;
    EXPECT_EQ(r.redirectUrl, "") << status;
    EXPECT_EQ(pathsOf(site().take()).size(), follows ? 2u : 1u) << status;
  }
}

TEST(Fetch, PeerAskedBeforeEachRequest) {
  httplib::Server hopServer;
  hopServer.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", site().url("/echo"));
  });
  Stub hop(hopServer);
  const int hopPort = std::stoi(hop.url("").substr(hop.url("").rfind(':') + 1));
  struct {
    const char* name;
    std::string url;
    int refusedPort;
    bool responded;
    std::vector<std::string> seen;  // by the site on port 80
    std::vector<int> asked;
  } cases[] = {
      {"allowed", hop.url("/"), 0, true, {"/echo"}, {hopPort, 80}},
      {"refused at the start", site().url("/echo"), 80, false, {}, {80}},
      {"refused on the redirect", hop.url("/"), 80, false, {}, {hopPort, 80}},
  };
  for (const auto& c : cases) {
    site().take();
    HttpRequest req = get(c.url);
    req.maxRedirects = 1;
    req.connections = HttpConnections::kFresh;
    std::vector<int> asked;
    req.allowPeer = [&](const std::string& ip, int port) {
      EXPECT_EQ(ip, "127.0.0.1") << c.name;
      asked.push_back(port);
      return port != c.refusedPort;
    };
    const HttpResponse r = curlHttpClient().Fetch(req);
    EXPECT_EQ(r.responded, c.responded) << c.name;
    EXPECT_EQ(pathsOf(site().take()), c.seen) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

TEST(Fetch, RequestLines) {
  const std::string big(2 << 20, 'z');  // past the size at which curl would wait for 100 Continue
  struct {
    const char* name;
    std::string path;
    std::optional<std::string> post;
    bool hostAsWritten;
    std::vector<std::string> want;  // method, path, body size and Host of each request
  } cases[] = {
      {"host as usual", "/echo", std::nullopt, false, {"GET /echo 0 127.0.0.1"}},
      {"host with the port as written, on every hop", "/r/1", std::nullopt, true,
       {"GET /r/1 0 127.0.0.1:80", "GET /r/0 0 127.0.0.1:80"}},
      {"post", "/echo", big, false, {"POST /echo 2097152 127.0.0.1"}},
      {"post, then get after a 303", "/see/303", "abc", false,
       {"POST /see/303 3 127.0.0.1", "GET /echo 0 127.0.0.1"}},
      {"post sent again after a 307", "/see/307", "abc", false,
       {"POST /see/307 3 127.0.0.1", "POST /echo 3 127.0.0.1"}},
  };
  for (const auto& c : cases) {
    site().take();
    HttpRequest req = get(site().url(c.path));
    req.maxRedirects = 1;
    req.post = c.post;
    req.hostAsWritten = c.hostAsWritten;
    req.userAgent = "Probe/2";
    req.headers = {"X-Extra: 1", "Content-Type: application/octet-stream"};
    const HttpResponse r = curlHttpClient().Fetch(req);
    EXPECT_EQ(r.status, 200) << c.name;
    std::vector<std::string> got;
    for (const Seen& s : site().take()) {
      got.push_back(s.method + " " + s.path + " " + std::to_string(s.bodySize) + " " + s.host);
      EXPECT_EQ(s.userAgent, "Probe/2") << c.name;
      EXPECT_EQ(s.extra, "1") << c.name;
      EXPECT_EQ(s.expect, "") << c.name;
      if (s.method == "POST") {
        EXPECT_EQ(s.contentType, "application/octet-stream") << c.name;
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // Without a user agent there is no such header.
  (void)curlHttpClient().Fetch(get(site().url("/echo")));
  const auto seen = site().take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].userAgent, "");
}

TEST(Fetch, BodyKeptUpToTheLimitOrCounted) {
  const std::string whole = bigBody();
  struct {
    const char* name;
    std::size_t maxBody;
    bool keep;
    std::string encoding;
    std::string body;
    bool readToTheEnd;
  } cases[] = {
      {"cut at 64 bytes", 64, true, "", whole.substr(0, 64), false},
      {"all below the limit", 1 << 20, true, "", whole, true},
      {"counted, not kept", 64, false, "", "", true},
      {"decoded, then cut", 64, true, "gzip", whole.substr(0, 64), false},
      {"decoded, then counted", 64, false, "gzip", "", true},
  };
  for (const auto& c : cases) {
    HttpRequest req = get(site().url("/big"));
    req.maxBody = c.maxBody;
    req.keepBody = c.keep;
    req.acceptEncoding = c.encoding;
    const HttpResponse r = curlHttpClient().Fetch(req);
    EXPECT_TRUE(r.responded) << c.name;
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    if (c.readToTheEnd) {
      EXPECT_EQ(r.bodyBytes, 100000) << c.name;
    } else {
      EXPECT_GE(r.bodyBytes, 64) << c.name;
      EXPECT_LT(r.bodyBytes, 100000) << c.name;
    }
  }
  site().take();
}

TEST(Fetch, DeadlineCoversTheWholeExchange) {
  RawServer silent("");  // connections complete in the kernel; nobody reads
  RawServer stalled(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\npartial");
  httplib::Server slowServer;
  slowServer.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.status = 302;
    res.set_header("Location", silent.url());
  });
  Stub slow(slowServer);
  struct {
    const char* name;
    std::string url;
    bool responded;
    std::string body;
  } cases[] = {
      {"silent server", silent.url(), false, ""},
      {"address that never answers", "http://127.0.0.200:80/", false, ""},
      // 1.5 s and then a fresh 2 s for the hop would take 3.5 s.
      {"slow redirect to a silent server", slow.url("/"), false, ""},
      {"body stalled after the status line", stalled.url(), true, "partial"},
  };
  for (const auto& c : cases) {
    HttpRequest req = get(c.url);
    req.timeout = 2s;
    req.maxRedirects = 5;
    const auto t0 = Clock::now();
    const HttpResponse r = curlHttpClient().Fetch(req);
    const double s = secondsSince(t0);
    EXPECT_EQ(r.responded, c.responded) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_GT(s, 1.8) << c.name;
    EXPECT_LT(s, 3.0) << c.name;
  }
}

// The header fields of the final response only, as sent and within bounds.
TEST(Fetch, ResponseHeaders) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  std::string many;
  for (int i = 0; i < 70; ++i) {
    many += "X-N" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
  }
  const std::string longValue(6000, 'v');
  struct {
    const char* name;
    std::string head;  // the fields between the status line and the body
    std::string interim;
    Fields want;
  } cases[] = {
      {"names as sent, values trimmed, order kept",
       "Server:  Hikvision-Webs \r\nWWW-Authenticate: Basic realm=\"cam\"\r\nserver: second\r\n",
       "",
       {{"Server", "Hikvision-Webs"},
        {"WWW-Authenticate", "Basic realm=\"cam\""},
        {"server", "second"},
        {"Content-Length", "2"}}},
      {"folded line joins its field",
       "X-Fold: one\r\n  two\r\n\tthree\r\n",
       "",
       {{"X-Fold", "one two three"}, {"Content-Length", "2"}}},
      {"interim response forgotten",
       "X-Final: yes\r\n",
       "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n",
       {{"X-Final", "yes"}, {"Content-Length", "2"}}},
      {"empty value kept",
       "X-Empty:\r\n",
       "",
       {{"X-Empty", ""}, {"Content-Length", "2"}}},
  };
  for (const auto& c : cases) {
    RawServer server(c.interim + "HTTP/1.1 200 OK\r\n" + c.head + "Content-Length: 2\r\n\r\nok");
    const HttpResponse r = curlHttpClient().Fetch(get(server.url()));
    ASSERT_TRUE(r.responded) << c.name;
    EXPECT_EQ(r.body, "ok") << c.name;
    EXPECT_EQ(r.headers, c.want) << c.name;
  }
  {  // bounded in count
    RawServer server("HTTP/1.1 200 OK\r\n" + many + " folded\r\nContent-Length: 2\r\n\r\nok");
    const HttpResponse r = curlHttpClient().Fetch(get(server.url()));
    ASSERT_EQ(r.headers.size(), kMaxResponseHeaders);
    EXPECT_EQ(r.headers.front(), (std::pair<std::string, std::string>{"X-N0", "0"}));
    EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"X-N63", "63"}));
  }
  {  // and in size
    RawServer server("HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nContent-Length: 2\r\n\r\nok");
    const HttpResponse r = curlHttpClient().Fetch(get(server.url()));
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].first, "X-Long");
    EXPECT_EQ(r.headers[0].second, std::string(kMaxResponseHeaderBytes - 6, 'v'));
  }
  // Through redirects: the fields of the answer, not of the hops.
  HttpRequest req = get(site().url("/r/1"));
  req.maxRedirects = 1;
  HttpResponse r = curlHttpClient().Fetch(req);
  EXPECT_EQ(r.body, "end");
  EXPECT_FALSE(r.header("Location"));
  EXPECT_EQ(r.header("content-type"), "text/plain");
  req.maxRedirects = 0;
  r = curlHttpClient().Fetch(req);
  EXPECT_EQ(r.body, "hop 1");
  EXPECT_EQ(r.header("LOCATION"), "/r/0");
  site().take();
}

// The first field of a name, in any letter case.
TEST(HttpResponse, HeaderLookup) {
  HttpResponse r;
  r.headers = {{"Server", "one"}, {"WWW-Authenticate", "Basic realm=\"a\""}, {"SERVER", "two"},
               {"X-Empty", ""}};
  EXPECT_EQ(r.header("server"), "one");
  EXPECT_EQ(r.header("www-authenticate"), "Basic realm=\"a\"");
  EXPECT_EQ(r.header("X-EMPTY"), "");
  EXPECT_FALSE(r.header("Serve"));
  EXPECT_FALSE(r.header("Servers"));
  EXPECT_FALSE(r.header(""));
}

TEST(Fetch, Connections) {
  struct {
    const char* name;
    HttpConnections connections;
    std::string path;
    int fetches;
    std::size_t requests, connectionsSeen;
  } cases[] = {
      {"pooled: one for all", HttpConnections::kPooled, "/echo", 3, 3, 1},
      {"per exchange", HttpConnections::kExchange, "/echo", 3, 3, 3},
      {"per exchange: kept over its redirects", HttpConnections::kExchange, "/r/2", 1, 3, 1},
      {"fresh", HttpConnections::kFresh, "/echo", 3, 3, 3},
      {"fresh: new for each redirect", HttpConnections::kFresh, "/r/2", 1, 3, 3},
  };
  for (const auto& c : cases) {
    site().take();
    for (int i = 0; i < c.fetches; ++i) {
      HttpRequest req = get(site().url(c.path));
      req.connections = c.connections;
      req.maxRedirects = 5;
      EXPECT_EQ(curlHttpClient().Fetch(req).status, 200) << c.name;
    }
    const auto seen = site().take();
    std::set<int> ports;
    for (const Seen& s : seen) ports.insert(s.remotePort);
    EXPECT_EQ(seen.size(), c.requests) << c.name;
    EXPECT_EQ(ports.size(), c.connectionsSeen) << c.name;
  }
}

// A certificate for 127.0.0.1 from an issuer nobody trusts.
struct SelfSigned {
  X509* cert = X509_new();
  EVP_PKEY* key = EVP_EC_gen("P-256");

  SelfSigned() {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(Fetch, TlsVerificationSwitch) {
  SelfSigned pem;
  httplib::SSLServer server(pem.cert, pem.key);
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  Stub stub(server);
  for (bool verify : {true, false}) {
    HttpRequest req = get(stub.url("/", "https"));
    req.verifyTls = verify;
    const HttpResponse r = curlHttpClient().Fetch(req);
    EXPECT_EQ(r.responded, !verify) << verify;
    EXPECT_EQ(r.body, verify ? "" : "secret") << verify;
  }
}

TEST(Fetch, ProxyOfTheEnvironmentOrNone) {
  httplib::Server proxyServer;
  std::mutex mu;
  std::vector<std::string> proxied;
  proxyServer.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    proxied.push_back(req.target);
    res.set_content("via proxy", "text/plain");
  });
  Stub proxy(proxyServer);
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  for (bool environment : {true, false}) {
    HttpRequest req = get(site().url("/echo"));
    req.environmentProxy = environment;
    EXPECT_EQ(curlHttpClient().Fetch(req).body, environment ? "via proxy" : "ok") << environment;
  }
  ::unsetenv("http_proxy");
  site().take();
  std::lock_guard lock(mu);
  EXPECT_EQ(proxied, std::vector<std::string>{"http://127.0.0.1/echo"});
}

TEST(ScopedHttpClient, InstallsForTheScopeAndRestores) {
  FakeHttpClient outer([](const HttpRequest& req) {
    HttpResponse r;
    r.responded = true;
    r.body = "outer " + req.url;
    return r;
  });
  FakeHttpClient inner([](const HttpRequest&) { return HttpResponse{}; });
  EXPECT_EQ(&httpClient(), &curlHttpClient());
  {
    ScopedHttpClient useOuter(outer);
    EXPECT_EQ(httpClient().Fetch(get("http://fake/")).body, "outer http://fake/");
    {
      ScopedHttpClient useInner(inner);
      EXPECT_EQ(&httpClient(), &inner);
    }
    EXPECT_EQ(&httpClient(), &outer);
  }
  EXPECT_EQ(&httpClient(), &curlHttpClient());
}

TEST(Fetch, ManyThreadsAtOnce) {
  constexpr int kThreads = 12, kEach = 4;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        HttpRequest req = get(site().url("/r/1"));
        req.maxRedirects = 1;
        req.connections = static_cast<HttpConnections>((t + i) % 3);
        const HttpResponse r = httpClient().Fetch(req);
        if (r.status == 200 && r.body == "end") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, kThreads * kEach);
  site().take();
}

}  // namespace
}  // namespace lanvela
