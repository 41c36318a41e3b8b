// The one place where the local server reaches below cpp-httplib's public
// API; written against cpp-httplib 0.11.4, Debian 12's libcpp-httplib-dev
// (the Windows build compiles the header of the same source package), and
// checked to be that version below.
//
// Why: the library serves an accepted connection in a private virtual,
// process_and_close_socket, with socket time-outs only, so a client that
// sends a header byte by byte, or none at all, holds its thread for as
// long as it likes. Overriding that virtual and handing each request to
// the protected process_request, over a stream of the server's own that
// keeps the header deadline, the header byte budget and the body silence,
// is the only way in. The listener (the protected svr_sock_) is read to
// widen its queue and to stop serving kept-alive connections once it is
// closed. Everything else goes through the public API and platform/socket.h.
#pragma once

#include <httplib.h>

#include <functional>
#include <string_view>

#include "platform/socket.h"

static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "shell/httplib_hooks.h relies on this version's protected and private members");

namespace lanvela {

class HookedServer : public httplib::Server {
 public:
  // Serves and closes one accepted connection; called on the thread the
  // task queue gave it.
  std::function<void(platform::SocketHandle)> onConnection;

  // Reads one request from strm and answers it through the routes, as the
  // library's own loop would; last says that the reply ends the connection.
  // False when the connection cannot go on; peerCloses is set when the
  // request asked to close it.
  bool serveRequest(httplib::Stream& strm, bool last, bool& peerCloses) {
    return process_request(strm, last, peerCloses, nullptr);
  }

  // False once the listener is closed (stopped, or accepting failed).
  bool listening() const { return svr_sock_ != INVALID_SOCKET; }

  platform::SocketHandle listener() const {
    return static_cast<platform::SocketHandle>(svr_sock_.load());
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    onConnection(static_cast<platform::SocketHandle>(sock));
    return true;
  }
};

}  // namespace lanvela
