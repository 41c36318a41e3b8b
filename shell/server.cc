#include "shell/server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "base/agent.h"
#include "base/text.h"
#include "platform/socket.h"
#include "shell/activity.h"
#include "shell/httplib_hooks.h"
#include "shell/reply.h"

namespace lanvela {

namespace {

// Set on the accepting thread while it turns away a connection over the
// limit.
thread_local bool t_turnAway = false;

// Every connection on its own thread: event streams, speed tests and
// monitor polls are long, and a fixed pool would make the rest queue. Each
// thread costs memory, so at most a limit of them at once; a connection
// beyond it (or when no thread can be made) is answered 503 and closed on
// the accepting thread at once.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn) override {
    if (active_->fetch_add(1) < limit_) {
      try {
        // A copy: fn must still be there when no thread could be made.
        std::thread([fn, active = active_] {
          fn();
          active->fetch_sub(1);
        }).detach();
        return;
      } catch (const std::system_error&) {
        // No thread to be had: turned away like one over the limit.
      }
    }
    active_->fetch_sub(1);
    t_turnAway = true;
    fn();
    t_turnAway = false;
  }
  void shutdown() override {}

 private:
  const size_t limit_;
  // Shared with the threads, which may outlive the queue.
  std::shared_ptr<std::atomic<size_t>> active_ = std::make_shared<std::atomic<size_t>>(0);
};

constexpr char kTurnedAway[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A Content-Length the body can be read by: decimal digits only, the same in
// every such field.
bool validLength(const httplib::Request& req) {
  auto [first, last] = req.headers.equal_range("Content-Length");
  for (auto it = first; it != last; ++it) {
    const std::string& v = it->second;
    if (v.empty() || v.size() > 18 || v != first->second ||
        v.find_first_not_of("0123456789") != std::string::npos)
      return false;
  }
  return true;
}

// Large enough to never matter, small enough that the library's conversion
// to milliseconds does not overflow.
constexpr time_t kForeverSeconds = 1'000'000;

// What a connection's thread knows of the request it serves.
struct Connection {
  Clock::time_point headerDeadline;
  bool inHeader = true;  // until the request reaches routing
  size_t headerBytes = 0;
  // The reply ends the connection; part of the request may be unread.
  bool closeAfterReply = false;
};

// The connection served on this thread; null outside the server's
// connection threads. Handlers run on the thread of their connection.
thread_local Connection* t_connection = nullptr;

void closeAfterReply() {
  if (t_connection) t_connection->closeAfterReply = true;
}

using platform::SocketHandle;
using platform::SocketWait;

// timeoutMs -1 waits without end.
int waitFor(SocketHandle sock, SocketWait what, int timeoutMs) {
  return platform::waitSocket(sock, what, timeoutMs);
}

int msUntil(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The connection's socket under the limits of the phase its request is in:
// the header within its deadline and byte budget, the body without a
// longer silence than allowed; writing waits as long as it takes.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(SocketHandle sock, Connection& conn,
                   const ConnectionLimits& limits)
      : sock_(sock), conn_(conn), limits_(limits) {}

  bool is_readable() const override {
    return off_ < size_ || (!headerLate() && waitFor(sock_, SocketWait::kReadable, readWaitMs()) > 0);
  }

  bool is_writable() const override {
    return waitFor(sock_, SocketWait::kWritable, -1) > 0 && peerOpen();
  }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ == size_) {
      if (headerLate() || waitFor(sock_, SocketWait::kReadable, readWaitMs()) <= 0) return -1;
      const std::ptrdiff_t n = platform::receiveSome(sock_, buf_, sizeof buf_);
      if (n <= 0) return n;
      off_ = 0;
      size_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, size_ - off_);
    if (conn_.inHeader) {
      if (conn_.headerBytes + n > kHeaderMaxBytes) return -1;
      conn_.headerBytes += n;
    }
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return platform::sendSome(sock_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(sock_, platform::SocketEnd::kPeer, &ip, &port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(sock_, platform::SocketEnd::kLocal, &ip, &port);
  }

  socket_t socket() const override { return static_cast<socket_t>(sock_); }

 private:
  bool headerLate() const {
    return conn_.inHeader && Clock::now() >= conn_.headerDeadline;
  }

  int readWaitMs() const {
    if (conn_.inHeader) return msUntil(conn_.headerDeadline);
    return static_cast<int>(limits_.bodySilence.count());
  }

  // False once the peer has closed or reset the connection.
  bool peerOpen() const {
    if (off_ < size_) return true;
    int ready = waitFor(sock_, SocketWait::kReadable, 0);
    if (ready == 0) return true;
    char c;
    return ready > 0 && platform::peekSome(sock_, &c, 1) > 0;
  }

  SocketHandle sock_;
  Connection& conn_;
  const ConnectionLimits& limits_;
  // Read ahead; what is left over belongs to the next request.
  char buf_[4096];
  size_t off_ = 0, size_ = 0;
};

// Shuts the sending side, then reads and drops what the peer still sends
// until it closes or the time is up.
void drainBeforeClose(SocketHandle sock, std::chrono::milliseconds limit) {
  platform::shutdownSending(sock);
  const auto deadline = Clock::now() + limit;
  char buf[16384];
  while (Clock::now() < deadline && waitFor(sock, SocketWait::kReadable, msUntil(deadline)) > 0 &&
         platform::receiveSome(sock, buf, sizeof buf) > 0) {
  }
}

// Reads the body into req.body, keeping at most limit bytes. Returns
// whether it was read to its end: false when it is longer (reading stops
// past the limit) or the read failed.
bool readLimitedBody(const httplib::Request& req, size_t limit,
                     const httplib::ContentReader& content) {
  // The handler's request is the library's; only its body is filled in.
  std::string& body = const_cast<httplib::Request&>(req).body;
  body.clear();
  auto keep = [&body, limit](const char* data, size_t n) {
    size_t room = limit - body.size();
    body.append(data, std::min(n, room));
    return n <= room;
  };
  if (req.is_multipart_form_data()) {
    return content([](const httplib::MultipartFormData&) { return true; }, keep);
  }
  return content(keep);
}

// Methods whose body the library reads, through the routes' body readers.
bool readsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" ||
         method == "DELETE";
}

bool servedMethod(const std::string& method) {
  return readsBody(method) || method == "GET" || method == "HEAD" ||
         method == "OPTIONS";
}

std::string escapeRegex(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// One accepted connection: the 503 when it was turned away, else its
// requests one after another until one ends it.
void serveConnection(HookedServer& http, const ConnectionLimits& limits, SocketHandle sock) {
  if (t_turnAway) {
    // A fresh connection's send buffer takes the few bytes at once.
    if (waitFor(sock, SocketWait::kWritable, 0) > 0)
      platform::sendSome(sock, kTurnedAway, sizeof kTurnedAway - 1);
    platform::shutdownBoth(sock);
    platform::closeSocket(sock);
    return;
  }
  // Replies go out in two writes, header and body; without this the body
  // waits for the peer's delayed acknowledgement of the header.
  platform::setNoDelay(sock);
  Connection conn;
  ConnectionStream strm(sock, conn, limits);
  t_connection = &conn;
  bool more = true;
  for (size_t served = 1; more && http.listening(); ++served) {
    conn = Connection{Clock::now() + limits.header};
    bool peerCloses = false;
    const bool last = served == kKeepAliveRequests;
    more = http.serveRequest(strm, last, peerCloses) && !last && !peerCloses &&
           !conn.closeAfterReply &&
           !conn.inHeader;  // answered before routing: a malformed request
  }
  t_connection = nullptr;
  if (conn.closeAfterReply) drainBeforeClose(sock, limits.linger);
  platform::shutdownBoth(sock);
  platform::closeSocket(sock);
}

}  // namespace

bool sameSiteRequest(const httplib::Request& req, int port) {
  const std::string suffix = ":" + std::to_string(port);
  std::string host = lowerAscii(req.get_header_value("Host"));
  if (host != "127.0.0.1" + suffix && host != "localhost" + suffix)
    return false;
  if (lowerAscii(req.get_header_value("Sec-Fetch-Site")) == "cross-site")
    return false;
  if (req.has_header("Origin")) {
    std::string origin = lowerAscii(req.get_header_value("Origin"));
    if (origin != "http://127.0.0.1" + suffix &&
        origin != "http://localhost" + suffix)
      return false;
  }
  return true;
}

bool probeRequest(const httplib::Request& req) {
  auto [first, last] = req.headers.equal_range("User-Agent");
  for (auto it = first; it != last; ++it) {
    std::string_view agent = it->second;
    agent.remove_prefix(std::min(agent.find_first_not_of(" \t"), agent.size()));
    if (!agent.starts_with(kProbeUserAgent)) continue;
    agent.remove_prefix(kProbeUserAgent.size());
    if (agent.empty() || agent.front() == ' ' || agent.front() == '\t')
      return true;
  }
  return false;
}

LocalServer::LocalServer(ConnectionLimits limits)
    : limits_(limits), http_(std::make_unique<HookedServer>()) {
  HookedServer& http = *http_;
  http.onConnection = [&http, &limits = limits_](SocketHandle sock) {
    serveConnection(http, limits, sock);
  };
  http.new_task_queue = [limit = limits.connections] { return new ThreadPerConnection(limit); };
  // In place of the library's options, which let another socket share the
  // port (SO_REUSEPORT) or fail to make it exclusive (Windows).
  http.set_socket_options([](socket_t sock) {
    platform::prepareListener(static_cast<SocketHandle>(sock));
  });
  // These only set the accepted sockets' own time-outs; the connection's
  // stream applies the limits.
  http.set_read_timeout(kForeverSeconds);
  http.set_write_timeout(kForeverSeconds);
  // Announced in the Keep-Alive header of every reply.
  http.set_keep_alive_timeout(std::max<time_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(limits.header).count()));
  http.set_keep_alive_max_count(kKeepAliveRequests);

  using HandlerResponse = httplib::Server::HandlerResponse;
  // After the header, before any body is read: a refused request reaches
  // no handler and does not count as activity.
  http.set_pre_routing_handler([this](const httplib::Request& req,
                                      httplib::Response& res) {
    if (t_connection) t_connection->inHeader = false;
    if (!sameSiteRequest(req, port_) || probeRequest(req)) {
      plainError(res, 403, "403 forbidden");
      closeAfterReply();
      return HandlerResponse::Handled;
    }
    if (!servedMethod(req.method) || !validLength(req)) {
      res.status = 400;
      closeAfterReply();
      return HandlerResponse::Handled;
    }
    const bool framed =
        req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    if (!readsBody(req.method)) {
      // Its body would be read as the next request.
      if (req.has_header("Transfer-Encoding") ||
          (framed && req.get_header_value("Content-Length") != "0"))
        closeAfterReply();
    } else if (!framed) {
      // No body; the library would wait for the peer to close instead.
      const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
    }
    return HandlerResponse::Unhandled;
  });

  http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!t_connection || !t_connection->closeAfterReply) return;
    res.headers.erase("Connection");
    res.headers.erase("Keep-Alive");
    res.set_header("Connection", "close");
  });
}

LocalServer::~LocalServer() = default;

int LocalServer::listenLoopback(std::string* error) {
  int port = http_->bind_to_any_port("127.0.0.1");
  if (port < 0) {
    // The library's last socket call is the one that failed.
    const std::error_code failure = platform::lastSocketError();
    if (error) *error = failure.message();
    return -1;
  }
  // The shared library listens with a backlog of 5; bursts of page
  // requests would overflow it. Where listening again cannot widen the
  // queue (Windows), the build gives the library its backlog.
  platform::widenListenQueue(http_->listener());
  port_ = port;
  return port;
}

void LocalServer::addRoutes(const std::vector<Route>& routes,
                            const Route& fallback) {
  auto add = [this](const std::string& pattern, const Route& r) {
    Handler h = r.guarded ? guard(r.handler) : r.handler;
    HookedServer& http = *http_;
    http.Get(pattern, h);  // HEAD reaches it too
    http.Options(pattern, h);
    httplib::Server::HandlerWithContentReader withBody =
        [limit = r.maxBody, h](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& content) {
          if (!readLimitedBody(req, limit, content)) closeAfterReply();
          // A stopped read sets a status; the handler answers anyway.
          res.status = -1;
          h(req, res);
        };
    http.Post(pattern, withBody);
    http.Put(pattern, withBody);
    http.Patch(pattern, withBody);
    http.Delete(pattern, withBody);
  };
  for (const auto& r : routes) add(escapeRegex(r.path), r);
  add(R"([\s\S]*)", fallback);
}

bool LocalServer::serve() { return http_->listen_after_bind(); }

}  // namespace lanvela
