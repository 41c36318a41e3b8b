// The local HTTP server: loopback only, exact-path routes for every method,
// a thread per connection, and the refusal of requests from other sites.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "shell/auth.h"

namespace lanvela {

struct Route {
  std::string path;  // matched exactly; the query is not part of it
  bool guarded = false;
  Handler handler;
  // When not 0, the handler sees at most this many bytes of a request
  // body; the rest is read and dropped, so the connection stays usable.
  size_t maxBody = 0;
};

// Whether a request may reach the routes of the server on port: its Host
// is 127.0.0.1:port or localhost:port, it is not marked cross-site, and
// any Origin it carries is the server's own.
bool sameSiteRequest(const httplib::Request& req, int port);

// Reads the body of req through content into req.body, keeping at most
// limit bytes and dropping the rest; a read error ends the reading.
void readLimitedBody(const httplib::Request& req, size_t limit,
                     const httplib::ContentReader& content);

class LocalServer : public httplib::Server {
 public:
  LocalServer();

  // Listens on 127.0.0.1 on a port the system picks. Returns the port, or
  // -1 with *error set to the system's text.
  int listenLoopback(std::string* error);

  // Registers routes in order, each for every method, then fallback for
  // every other path. Guarded routes get the token check.
  void addRoutes(const std::vector<Route>& routes, Handler fallback);

  // Serves connections on the listener until it fails.
  bool serve();

  int port() const { return port_; }

 private:
  int port_ = -1;
};

}  // namespace lanvela
