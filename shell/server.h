// The local HTTP server: loopback only, exact-path routes for every method,
// a thread per connection, the refusal of requests from other sites and
// from the tool's own probe, and limits on what one request may hold.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "shell/auth.h"

namespace lanvela {

// The body a route keeps unless it says otherwise: a small form (the
// token, a password, a few fields).
inline constexpr size_t kFormBodyMax = 4096;

// Request line and header fields together; a longer header drops the
// connection.
inline constexpr size_t kHeaderMaxBytes = 256 * 1024;

struct Route {
  std::string path;  // matched exactly; the query is not part of it
  bool guarded = false;
  Handler handler;
  // The handler sees at most this many bytes of a request body. Reading
  // stops there: the reply to a longer body closes the connection.
  size_t maxBody = kFormBodyMax;
};

// Time limits of one connection. Writing a reply has none: event streams
// and speed tests run for minutes.
struct ConnectionLimits {
  // From the accept, or the end of the previous reply, to the end of the
  // next request's header; a connection that sends none in time is closed.
  std::chrono::milliseconds header = std::chrono::seconds(30);
  // The longest silence while a request body is read.
  std::chrono::milliseconds bodySilence = std::chrono::seconds(30);
  // After a reply that left part of a request unread: how long what still
  // arrives is read and dropped before closing, so that the client, still
  // sending, gets to read the reply.
  std::chrono::milliseconds linger = std::chrono::seconds(2);
  // Connections served at once, each on a thread of its own; the pages use
  // a handful (a browser opens at most six to one server).
  size_t connections = 64;
};

// Requests on one kept-alive connection before the server closes it (the
// browser then opens another).
inline constexpr size_t kKeepAliveRequests = 1000;

// Whether a request may reach the routes of the server on port: its Host
// is 127.0.0.1:port or localhost:port, it is not marked cross-site, and
// any Origin it carries is the server's own.
bool sameSiteRequest(const httplib::Request& req, int port);

// Whether a request comes from the tool's own web title probe: a
// User-Agent whose first product is exactly kProbeUserAgent, alone or
// followed by white space and more.
bool probeRequest(const httplib::Request& req);

class HookedServer;

class LocalServer {
 public:
  explicit LocalServer(ConnectionLimits limits = {});
  ~LocalServer();

  // Listens on 127.0.0.1 on a port the system picks. Returns the port, or
  // -1 with *error set to the system's text.
  int listenLoopback(std::string* error);

  // Registers routes in order, each for every method, then fallback for
  // every other path (its path is not looked at). Guarded routes get the
  // token check after the body is read.
  void addRoutes(const std::vector<Route>& routes, const Route& fallback);

  // Serves connections on the listener until it fails. Each connection,
  // on its own thread: TCP_NODELAY, the time and size limits, keep-alive
  // until a reply says close.
  bool serve();

  int port() const { return port_; }

 private:
  ConnectionLimits limits_;
  int port_ = -1;
  std::unique_ptr<HookedServer> http_;
};

}  // namespace lanvela
