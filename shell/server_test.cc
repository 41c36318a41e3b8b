#include "shell/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/activity.h"

namespace lanvela {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

httplib::Request withHeaders(std::initializer_list<std::pair<const char*, const char*>> h) {
  httplib::Request req;
  for (auto& [k, v] : h) req.headers.emplace(k, v);
  return req;
}

TEST(SameSiteRequest, Table) {
  struct {
    const char* name;
    httplib::Request req;
    bool want;
  } cases[] = {
      {"loopback host", withHeaders({{"Host", "127.0.0.1:8123"}}), true},
      {"localhost host", withHeaders({{"Host", "LocalHost:8123"}}), true},
      {"no host", withHeaders({}), false},
      {"host without port", withHeaders({{"Host", "127.0.0.1"}}), false},
      {"other port", withHeaders({{"Host", "127.0.0.1:8124"}}), false},
      {"rebound name", withHeaders({{"Host", "evil.example:8123"}}), false},
      {"same origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                   {"Origin", "http://127.0.0.1:8123"},
                                   {"Sec-Fetch-Site", "same-origin"}}), true},
      {"localhost origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                        {"Origin", "http://localhost:8123"}}), true},
      {"foreign origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                      {"Origin", "http://evil.example"}}), false},
      {"null origin", withHeaders({{"Host", "127.0.0.1:8123"}, {"Origin", "null"}}), false},
      {"https origin", withHeaders({{"Host", "127.0.0.1:8123"},
                                    {"Origin", "https://127.0.0.1:8123"}}), false},
      {"cross-site", withHeaders({{"Host", "127.0.0.1:8123"},
                                  {"Sec-Fetch-Site", "cross-site"}}), false},
      {"typed address", withHeaders({{"Host", "127.0.0.1:8123"},
                                     {"Sec-Fetch-Site", "none"}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(sameSiteRequest(c.req, 8123), c.want) << c.name;
}

TEST(ProbeRequest, Table) {
  struct {
    const char* agent;
    bool want;
  } cases[] = {
      {"Lanvela/1.0", true},
      {"Lanvela/1.0 (title probe)", true},
      {"Lanvela/1.0 libcurl/7.88.1", true},
      {"  Lanvela/1.0\tx", true},
      {"Lanvela/1.0.1", false},
      {"Lanvela/1.01", false},
      {"Lanvela/1", false},
      {"Lanvela/2.0", false},
      {"lanvela/1.0", false},
      {"Lanvela/1.0(x)", false},
      {"Mozilla/5.0 Lanvela/1.0", false},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0 Edg/120.0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probeRequest(withHeaders({{"User-Agent", c.agent}})), c.want) << c.agent;
  }
  EXPECT_FALSE(probeRequest(withHeaders({})));
  EXPECT_TRUE(probeRequest(withHeaders({{"User-Agent", "Mozilla/5.0"},
                                        {"user-agent", "Lanvela/1.0"}})));
}

// One server for the whole test program, with short limits; it is never
// destroyed, as connection threads may outlive a test.
constexpr ConnectionLimits kLimits{milliseconds(400), milliseconds(400), milliseconds(300)};

void text(httplib::Response& res, const std::string& s) {
  res.set_content(s, "text/plain");
}

int serverPort() {
  static const int port = [] {
    auto* server = new LocalServer(kLimits);
    int p = server->listenLoopback(nullptr);
    std::vector<Route> routes = {
        {"/echo", false,
         [](const httplib::Request& req, httplib::Response& res) {
           text(res, std::to_string(req.body.size()) + ":" + req.body);
         },
         8},
        {"/touch", false,
         [](const httplib::Request&, httplib::Response& res) {
           touch();
           text(res, "touched");
         }},
        {"/slow", false,
         [](const httplib::Request&, httplib::Response& res) {
           std::this_thread::sleep_for(1s);
           text(res, "late");
         }},
        {"/stream", false,
         [](const httplib::Request&, httplib::Response& res) {
           auto n = std::make_shared<int>(0);
           res.set_chunked_content_provider(
               "text/event-stream", [n](size_t, httplib::DataSink& sink) {
                 std::this_thread::sleep_for(250ms);
                 std::string event = "data: " + std::to_string(++*n) + "\n\n";
                 sink.write(event.data(), event.size());
                 if (*n == 5) sink.done();
                 return true;
               });
         }},
    };
    Route fallback{"", false, [](const httplib::Request& req, httplib::Response& res) {
                     text(res, "fallback " + std::to_string(req.body.size()));
                   },
                   4};
    server->addRoutes(routes, fallback);
    std::thread([server] { server->serve(); }).detach();
    return p;
  }();
  return port;
}

struct Reply {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;
  bool closes() const { return head.find("\r\nConnection: close\r\n") != std::string::npos; }
};

// A raw client connection to the test server.
class Client {
 public:
  explicit Client(int port = serverPort()) : fd_(::socket(AF_INET, SOCK_STREAM, 0)), port_(port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Client() { ::close(fd_); }

  int fd() const { return fd_; }

  bool send(std::string_view data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(data.size());
  }

  // A request with the server's Host and the given further lines.
  bool request(std::string_view method, std::string_view path,
               std::string_view lines = "", std::string_view body = "") {
    std::string r = std::string(method) + " " + std::string(path) +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\n" + std::string(lines) + "\r\n" + std::string(body);
    return send(r);
  }

  // The next reply (by Content-Length or chunked), or nullopt when the
  // connection ends first.
  std::optional<Reply> reply() {
    Reply r;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    r.head = buf_.substr(0, end + 2);
    buf_.erase(0, end + 4);
    r.status = std::atoi(r.head.c_str() + 9);
    if (r.head.find("Transfer-Encoding: chunked") != std::string::npos) {
      for (;;) {
        size_t line;
        while ((line = buf_.find("\r\n")) == std::string::npos)
          if (!fill()) return std::nullopt;
        size_t size = std::stoul(buf_.substr(0, line), nullptr, 16);
        while (buf_.size() < line + 2 + size + 2)
          if (!fill()) return std::nullopt;
        r.body += buf_.substr(line + 2, size);
        buf_.erase(0, line + 2 + size + 2);
        if (size == 0) return r;
      }
    }
    size_t at = r.head.find("Content-Length: ");
    size_t length = at == std::string::npos ? 0 : std::stoul(r.head.substr(at + 16));
    while (buf_.size() < length)
      if (!fill()) return std::nullopt;
    r.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return r;
  }

  // Whether the server ends the connection (end of stream or reset)
  // within limit, what arrives until then dropped.
  bool closedWithin(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
      char b[4096];
      if (::recv(fd_, b, sizeof b, 0) <= 0) return true;
    }
    return false;
  }

 private:
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char b[4096];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buf_.append(b, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  int port_;
  std::string buf_;
};

std::string contentLength(size_t n) {
  return "Content-Length: " + std::to_string(n) + "\r\n";
}

TEST(LocalServer, BodiesAreKeptUpToTheRouteLimit) {
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct {
    const char* name;
    const char* method;
    const char* path;
    std::string lines, body, want;
    bool closes;
  } cases[] = {
      {"at the limit", "POST", "/echo", contentLength(8), "12345678", "8:12345678", false},
      {"over the limit", "POST", "/echo", contentLength(9), "123456789", "8:12345678", true},
      {"far over, never sent", "PUT", "/echo", contentLength(1u << 30), "123456789",
       "8:12345678", true},
      {"chunked at the limit", "PATCH", "/echo", chunked, "4\r\n1234\r\n4\r\n5678\r\n0\r\n\r\n",
       "8:12345678", false},
      {"chunked over", "POST", "/echo", chunked, "4\r\n1234\r\n5\r\n56789\r\n0\r\n\r\n",
       "8:12345678", true},
      {"no body", "DELETE", "/echo", "", "", "0:", false},
      {"fallback at its limit", "POST", "/x", contentLength(4), "abcd", "fallback 4", false},
      {"fallback over", "POST", "/", contentLength(5), "abcde", "fallback 4", true},
      // The library reads no body for GET: it would be taken for the next request.
      {"GET with a body", "GET", "/echo", contentLength(3), "abc", "0:", true},
  };
  for (const auto& c : cases) {
    Client client;
    ASSERT_TRUE(client.request(c.method, c.path, c.lines, c.body)) << c.name;
    auto r = client.reply();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->body, c.want) << c.name;
    EXPECT_EQ(r->closes(), c.closes) << c.name << "\n" << r->head;
    if (c.closes) {
      EXPECT_TRUE(client.closedWithin(2s)) << c.name;
    } else {
      // The connection serves the next request.
      ASSERT_TRUE(client.request("GET", "/echo")) << c.name;
      auto next = client.reply();
      ASSERT_TRUE(next) << c.name;
      EXPECT_EQ(next->body, "0:") << c.name;
    }
  }
}

TEST(LocalServer, AnOverlongHeaderEndsTheConnection) {
  Client client;
  std::string line = "X-Pad: " + std::string(8000, 'p') + "\r\n";
  bool sending = client.request("GET", "/echo", "", "");
  // Header fields without end until the server stops reading.
  for (size_t sent = 0; sending && sent <= 2 * kHeaderMaxBytes; sent += line.size())
    sending = client.send(line);
  EXPECT_TRUE(client.closedWithin(2s));
}

// The server's own socket of a client connection, found among the
// process's descriptors.
int serverSide(const Client& client) {
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &len);
  DIR* dir = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = readdir(dir)) {
    int fd = std::atoi(e->d_name);
    sockaddr_in local{}, peer{};
    socklen_t l1 = sizeof local, l2 = sizeof peer;
    if (fd == client.fd() || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l1) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &l2) != 0 ||
        local.sin_family != AF_INET)
      continue;
    if (ntohs(local.sin_port) == serverPort() && peer.sin_port == mine.sin_port) found = fd;
  }
  closedir(dir);
  return found;
}

TEST(LocalServer, AcceptedSocketsSendWithoutDelay) {
  Client client;
  ASSERT_TRUE(client.request("GET", "/echo"));
  ASSERT_TRUE(client.reply());
  int fd = serverSide(client);
  ASSERT_GE(fd, 0);
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
}

TEST(LocalServer, AHeaderLateBeyondTheLimitIsDropped) {
  const auto limit = kLimits.header;
  // Nothing at all.
  {
    Client silent;
    const auto start = Clock::now();
    EXPECT_TRUE(silent.closedWithin(limit + 2s));
    EXPECT_GE(Clock::now() - start, limit - 50ms);
  }
  // A byte now and then does not extend the deadline.
  {
    Client drip;
    const auto start = Clock::now();
    ASSERT_TRUE(drip.send("GET /echo HTTP/1.1\r\nX-Slow: "));
    bool closed = false;
    while (!closed && Clock::now() - start < limit + 2s) {
      drip.send("x");
      closed = drip.closedWithin(100ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(Clock::now() - start, limit - 50ms);
  }
  // Kept alive after a reply: the next header has its own deadline.
  {
    Client idle;
    ASSERT_TRUE(idle.request("GET", "/echo"));
    ASSERT_TRUE(idle.reply());
    const auto start = Clock::now();
    EXPECT_TRUE(idle.closedWithin(limit + 2s));
    EXPECT_GE(Clock::now() - start, limit - 50ms);
  }
}

TEST(LocalServer, ConnectionsBeyondTheLimitAreTurnedAwayAtOnce) {
  ConnectionLimits limits = kLimits;
  limits.header = 10s;
  limits.connections = 3;
  // Never destroyed, like the shared one.
  auto* server = new LocalServer(limits);
  const int port = server->listenLoopback(nullptr);
  ASSERT_GT(port, 0);
  server->addRoutes({}, {"", false, [](const httplib::Request&, httplib::Response& res) {
                           text(res, "served");
                         }});
  std::thread([server] { server->serve(); }).detach();

  // Three connections that send half a request and wait hold every place.
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(held.back()->send("GET / HTTP/1.1\r\nX-Half: "));
  }
  std::this_thread::sleep_for(300ms);
  {
    Client over(port);
    const auto start = Clock::now();
    auto r = over.reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_TRUE(r->closes());
    EXPECT_TRUE(over.closedWithin(2s));
    // Not after the header deadline of the others.
    EXPECT_LT(Clock::now() - start, 5s);
  }
  // A place that frees is taken again.
  held.pop_back();
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    std::this_thread::sleep_for(100ms);
    Client next(port);
    ASSERT_TRUE(next.request("GET", "/"));
    auto r = next.reply();
    served = r && r->status == 200 && r->body == "served";
  }
  EXPECT_TRUE(served);
}

TEST(LocalServer, ALengthThatIsNoNumberIsRefused) {
  for (const char* length : {"-5", "+5", " 5x", "5 5", "99999999999999999999", "0x10"}) {
    Client c;
    ASSERT_TRUE(c.request("POST", "/echo", std::string("Content-Length: ") + length + "\r\n", "abc"));
    auto r = c.reply();
    ASSERT_TRUE(r) << length;
    EXPECT_EQ(r->status, 400) << length;
    EXPECT_TRUE(r->closes()) << length;
  }
  // Two lengths that differ.
  Client c;
  ASSERT_TRUE(c.request("POST", "/echo", "Content-Length: 3\r\nContent-Length: 4\r\n", "abcd"));
  auto r = c.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

TEST(LocalServer, KeptAliveForTheRequestsItAnnounces) {
  Client c;
  const std::string announced =
      "\r\nKeep-Alive: timeout=1, max=" + std::to_string(kKeepAliveRequests) + "\r\n";
  for (size_t i = 1; i <= kKeepAliveRequests; ++i) {
    ASSERT_TRUE(c.request("GET", "/echo")) << i;
    auto r = c.reply();
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->status, 200) << i;
    if (i < kKeepAliveRequests) {
      ASSERT_NE(r->head.find(announced), std::string::npos) << i << r->head;
      ASSERT_FALSE(r->closes()) << i;
    } else {
      EXPECT_TRUE(r->closes()) << r->head;
    }
  }
  EXPECT_TRUE(c.closedWithin(2s));
}

TEST(LocalServer, RepliesTakeAsLongAsTheyTake) {
  // Both run past every limit of the connection.
  Client slow, stream;
  ASSERT_TRUE(slow.request("GET", "/slow"));
  ASSERT_TRUE(stream.request("GET", "/stream"));
  auto late = slow.reply();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, "late");
  auto events = stream.reply();
  ASSERT_TRUE(events);
  EXPECT_EQ(events->body, "data: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\ndata: 5\n\n");
}

TEST(LocalServer, AStalledBodyIsDropped) {
  Client client;
  ASSERT_TRUE(client.request("POST", "/echo", contentLength(8), "1234"));
  EXPECT_TRUE(client.closedWithin(kLimits.bodySilence + 2s));
}

TEST(LocalServer, TheProbeIsRefusedWithoutActivity) {
  touch();
  std::this_thread::sleep_for(100ms);
  {
    Client probe;
    ASSERT_TRUE(probe.request("POST", "/touch", "User-Agent: Lanvela/1.0 (x)\r\n" + contentLength(3),
                              "abc"));
    auto r = probe.reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body, "403 forbidden\n");
    EXPECT_TRUE(r->closes());
  }
  EXPECT_GE(sinceActivity(), 100ms);
  Client browser;
  ASSERT_TRUE(browser.request("GET", "/touch", "User-Agent: Mozilla/5.0\r\n"));
  auto r = browser.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "touched");
  EXPECT_LT(sinceActivity(), 100ms);
}

}  // namespace
}  // namespace lanvela
