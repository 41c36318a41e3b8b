// The shell's own handlers: the page documents, the version, the
// heartbeat, the page's keep-alive stream and quit.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string_view>

#include "shell/auth.h"

namespace lanvela {

// "/" and every path without a route: mainDocument for the exact path "/",
// 404 for every other path.
Handler rootHandler(std::string_view mainDocument);

// A page document, whatever the query holds.
Handler pageHandler(std::string_view document);

// "/about" (guarded): {"built":"YYYY-MM-DD","ok":true,"version":"..."}, the
// build's version and date for the page's header and printed summary.
void aboutHandler(const httplib::Request& req, httplib::Response& res);

// "/ping": keeps the process alive.
void heartbeatHandler(const httplib::Request& req, httplib::Response& res);

// "/alive": an event stream the main page holds open for as long as it is
// open; the process stays while it does. Only comment lines are sent, now
// and then, so that a peer that has gone is noticed on the next write too.
void aliveHandler(const httplib::Request& req, httplib::Response& res);

// Between two comment lines of the stream; a closed peer is noticed within
// kStreamCheck.
inline constexpr auto kStreamComment = std::chrono::seconds(15);
inline constexpr auto kStreamCheck = std::chrono::milliseconds(250);

// "/quit": answers, then ends the process 200 ms later. Not activity.
// With reason=unload (the beacon of an unloading page) it ends the process
// only when no request follows within the grace, so a reload keeps it.
void quitHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
