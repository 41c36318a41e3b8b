#include "shell/server.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <regex>
#include <thread>

#include "platform/env.h"
#include "shell/reply.h"

namespace lanvela {

namespace {

// Every connection on its own thread: event streams, speed tests and
// monitor polls are long, and a fixed pool would make the rest queue.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::thread(std::move(fn)).detach();
  }
  void shutdown() override {}
};

// Large enough to never matter, small enough that the library's conversion
// to milliseconds does not overflow.
constexpr time_t kForeverSeconds = 1'000'000;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return s;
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

}  // namespace

bool sameSiteRequest(const httplib::Request& req, int port) {
  const std::string suffix = ":" + std::to_string(port);
  std::string host = lower(req.get_header_value("Host"));
  if (host != "127.0.0.1" + suffix && host != "localhost" + suffix)
    return false;
  if (lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site")
    return false;
  if (req.has_header("Origin")) {
    std::string origin = lower(req.get_header_value("Origin"));
    if (origin != "http://127.0.0.1" + suffix &&
        origin != "http://localhost" + suffix)
      return false;
  }
  return true;
}

void readLimitedBody(const httplib::Request& req, size_t limit,
                     const httplib::ContentReader& content) {
  // The handler's request is the library's; only its body is filled in.
  std::string& body = const_cast<httplib::Request&>(req).body;
  body.clear();
  auto keep = [&body, limit](const char* data, size_t n) {
    if (body.size() < limit) body.append(data, std::min(n, limit - body.size()));
    return true;  // past the limit: read and dropped
  };
  if (req.is_multipart_form_data()) {
    content([](const httplib::MultipartFormData&) { return true; }, keep);
  } else {
    content(keep);
  }
}

LocalServer::LocalServer() {
  new_task_queue = [] { return new ThreadPerConnection; };
  set_read_timeout(kForeverSeconds);
  set_write_timeout(kForeverSeconds);
  set_keep_alive_timeout(kForeverSeconds);
  set_keep_alive_max_count(std::numeric_limits<size_t>::max());

  // Before routing and before any body is read: such a request reaches no
  // handler and does not count as activity.
  set_pre_routing_handler([this](const httplib::Request& req,
                                 httplib::Response& res) {
    if (sameSiteRequest(req, port_)) {
      // A request with neither Content-Length nor Transfer-Encoding has no
      // body; the library would wait for the peer to close instead.
      if (!req.has_header("Content-Length") &&
          !req.has_header("Transfer-Encoding")) {
        const_cast<httplib::Request&>(req).headers.emplace("Content-Length",
                                                           "0");
      }
      return HandlerResponse::Unhandled;
    }
    plainError(res, 403, "403 forbidden");
    res.set_header("Connection", "close");
    return HandlerResponse::Handled;
  });
}

int LocalServer::listenLoopback(std::string* error) {
  int port = bind_to_any_port("127.0.0.1");
  if (port < 0) {
    if (error) *error = platform::env().LastSocketErrorText();
    return -1;
  }
  // The library listens with a backlog of 5; bursts of page requests
  // would overflow it.
  ::listen(svr_sock_, SOMAXCONN);
  port_ = port;
  return port;
}

void LocalServer::addRoutes(const std::vector<Route>& routes,
                            Handler fallback) {
  auto add = [this](const std::string& pattern, const Handler& h) {
    Get(pattern, h);  // HEAD reaches it too
    Post(pattern, h);
    Put(pattern, h);
    Patch(pattern, h);
    Delete(pattern, h);
    Options(pattern, h);
  };
  // The library tries body readers before it reads a body itself, so for
  // the methods that carry one these win over add()'s.
  auto addLimited = [this](const std::string& pattern, size_t limit,
                           const Handler& h) {
    HandlerWithContentReader reader =
        [limit, h](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& content) {
          readLimitedBody(req, limit, content);
          // A failed read may have set a status; the handler answers anyway.
          res.status = 200;
          h(req, res);
        };
    Post(pattern, reader);
    Put(pattern, reader);
    Patch(pattern, reader);
    Delete(pattern, reader);
  };
  for (const auto& r : routes) {
    const std::string pattern = escapeRegex(r.path);
    Handler h = r.guarded ? guard(r.handler) : r.handler;
    if (r.maxBody > 0) addLimited(pattern, r.maxBody, h);
    add(pattern, h);
  }
  add(R"([\s\S]*)", fallback);
}

bool LocalServer::serve() { return listen_after_bind(); }

}  // namespace lanvela
